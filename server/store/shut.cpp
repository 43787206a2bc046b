/*
 * The operations that would change a shelf, switch a branch, create or add a place, or run git;
 * each ignores its arguments and answers noSuchPath.
 */
#include "store/shut.h"

namespace corvane {

Status shut::put(const std::string&, Reader&) { return noSuchPath(); }
Status shut::drop(const std::string&) { return noSuchPath(); }
Status shut::shift(const std::string&, const std::string&) { return noSuchPath(); }
Status shut::mkdir(const std::string&) { return noSuchPath(); }
Status shut::head(const std::string&) { return noSuchPath(); }
Status shut::plant(const std::string&, const std::string&) { return noSuchPath(); }
Status shut::bear(const std::string&, const std::string&) { return noSuchPath(); }
// git gives the same refusal, carried as the error of its Result.
Result<std::string> shut::git(const std::vector<std::string>&) { return noSuchPath(); }

}  // namespace corvane
