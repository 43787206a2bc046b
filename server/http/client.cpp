#include "http/client.h"

#include <mutex>
#include <optional>
#include <vector>

#include "base/strings.h"
#include "http/curl_loader.h"

namespace corvane::http {

namespace {

// Only called once fetch() has made sure the library is there.
const CurlApi& lib() { return *curlApi(); }

// The URL as it may appear in an error message: without credentials and query.
std::string shownURL(std::string_view url) {
  std::string_view u = url.substr(0, url.find_first_of("?#"));
  size_t scheme = u.find("://");
  size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t at = u.find('@', hostStart);
  size_t slash = u.find('/', hostStart);
  if (at != std::string_view::npos && (slash == std::string_view::npos || at < slash)) {
    return std::string(u.substr(0, hostStart)) + std::string(u.substr(at + 1));
  }
  return std::string(u);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange's state, shared with curl's callbacks.
struct Transfer {
  Transfer(const ClientRequest& r, const std::function<void(const ClientResponse&)>& h,
           const std::function<bool(std::string_view)>& b, CURL* e)
      : req(r), onHead(h), onBody(b), easy(e) {}

  const ClientRequest& req;
  const std::function<void(const ClientResponse&)>& onHead;
  const std::function<bool(std::string_view)>& onBody;
  CURL* easy = nullptr;

  int pendingStatus = 0;  // the head being received
  HeaderMap pending;
  int redirects = 0;
  bool headDone = false;
  ClientResponse resp;
  bool stopped = false;  // onBody asked to stop
  std::optional<Error> readError;

  void deliverHead() {
    if (headDone) return;
    headDone = true;
    resp.status = pendingStatus;
    resp.headers = std::move(pending);
    char* url = nullptr;
    if (lib().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
      resp.finalURL = url;
    }
    if (resp.status == 0) {  // a head curl parsed without us seeing a status line
      long code = 0;
      lib().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      resp.status = int(code);
    }
    if (onHead) onHead(resp);
  }

  // A blank line ends a head. Interim (1xx) heads and redirects that curl will follow are
  // skipped: the caller sees the head of the final answer only.
  void endOfHead() {
    if (pendingStatus >= 100 && pendingStatus < 200) {
      pendingStatus = 0;
      pending = HeaderMap();
      return;
    }
    if (req.maxRedirects > 0 && isRedirect(pendingStatus) && pending.has("Location") &&
        redirects < req.maxRedirects) {
      redirects++;
      return;
    }
    deliverHead();
  }

  void headerLine(std::string_view line) {
    if (headDone) return;  // trailers of a chunked body
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      pendingStatus = 0;
      pending = HeaderMap();
      std::vector<std::string> f = fields(line);
      if (f.size() >= 2) pendingStatus = std::atoi(f[1].c_str());
      return;
    }
    if (line.empty()) {
      endOfHead();
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // obsolete line folding
      if (!pending.all().empty()) {
        auto last = pending.all().back();
        pending.del(last.first);
        pending.add(last.first, last.second + " " + std::string(trim(line)));
      }
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    pending.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
};

size_t onHeaderData(char* data, size_t size, size_t n, void* p) {
  static_cast<Transfer*>(p)->headerLine(std::string_view(data, size * n));
  return size * n;
}

size_t onBodyData(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  t->deliverHead();
  if (t->onBody && !t->onBody(std::string_view(data, size * n))) {
    t->stopped = true;
    return 0;  // curl ends the transfer with a write error
  }
  return size * n;
}

size_t onBodyWanted(char* buf, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (!t->req.body) return 0;
  auto got = t->req.body->read(buf, size * n);
  if (!got) {
    t->readError = got.error();
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

// Finished transfers leave their handles here, so the next exchange with the same peer reuses
// the open connection (kept in the multi handle's cache) instead of connecting anew.
class HandlePool {
 public:
  struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };

  Handles take() {
    {
      std::lock_guard lk(mu_);
      if (!idle_.empty()) {
        Handles h = idle_.back();
        idle_.pop_back();
        lib().easy_reset(h.easy);
        return h;
      }
    }
    Handles h{lib().easy_init(), lib().multi_init()};
    if (!h.easy || !h.multi) {
      destroy(h);
      return {};
    }
    return h;
  }

  void give(Handles h) {
    {
      std::lock_guard lk(mu_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(h);
        return;
      }
    }
    destroy(h);
  }

 private:
  static constexpr size_t kMaxIdle = 16;
  static void destroy(Handles h) {
    if (h.easy) lib().easy_cleanup(h.easy);
    if (h.multi) lib().multi_cleanup(h.multi);
  }
  std::mutex mu_;
  std::vector<Handles> idle_;
};

HandlePool& pool() {
  static HandlePool* p = new HandlePool;  // never destroyed: requests may run at exit
  return *p;
}

// Hands the handles back to the pool however the exchange ends.
struct Lease {
  HandlePool::Handles h;
  ~Lease() {
    if (h.easy) pool().give(h);
  }
};

struct SListFree {
  void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};
using SList = std::unique_ptr<curl_slist, SListFree>;

// The caller's headers exactly as given; curl's own additions that the caller did not ask for
// (Accept, Expect: 100-continue) are switched off.
SList headerList(const ClientRequest& req, bool upload) {
  SList list;
  auto append = [&](const std::string& line) {
    list.reset(lib().slist_append(list.release(), line.c_str()));
  };
  for (const auto& [name, value] : req.headers.all()) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!req.headers.has("Accept")) append("Accept:");
  if (upload && !req.headers.has("Expect")) append("Expect:");
  return list;
}

Error curlError(const ClientRequest& req, CURLcode code, const char* detail) {
  std::string text = req.method + " " + shownURL(req.url) + ": " +
                     (detail && *detail ? detail : lib().easy_strerror(code));
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Error{Errc::kTimeout, text};
    case CURLE_ABORTED_BY_CALLBACK:
      return Error{Errc::kCancelled, text};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error{Errc::kBadInput, text};
    case CURLE_TOO_MANY_REDIRECTS:
      return Error{Errc::kFailed, text};
    default:
      return Error{Errc::kIO, text};
  }
}

}  // namespace

Result<ClientResponse> fetch(const ClientRequest& req,
                             const std::function<void(const ClientResponse&)>& onHead,
                             const std::function<bool(std::string_view)>& onBody) {
  if (!curlApi()) return fail(Errc::kNotFound, "libcurl is not installed");
  if (req.cancelled && req.cancelled()) return fail(Errc::kCancelled, req.method + ": cancelled");

  Lease lease{pool().take()};
  if (!lease.h.easy) return fail(Errc::kIO, "curl: out of memory");
  CURL* e = lease.h.easy;
  CURLM* multi = lease.h.multi;
  Transfer t(req, onHead, onBody, e);
  char detail[CURL_ERROR_SIZE] = {};

  lib().easy_setopt(e, CURLOPT_URL, req.url.c_str());
  lib().easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  lib().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only web addresses: URLs may come from pages and documents, and must not reach files.
  lib().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lib().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  lib().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(req.connectTimeout.count()));
  if (req.timeout.count() > 0) lib().easy_setopt(e, CURLOPT_TIMEOUT_MS, long(req.timeout.count()));
  if (req.maxRedirects > 0) {
    lib().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    lib().easy_setopt(e, CURLOPT_MAXREDIRS, long(req.maxRedirects));
  }
  lib().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderData);
  lib().easy_setopt(e, CURLOPT_HEADERDATA, &t);
  lib().easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyData);
  lib().easy_setopt(e, CURLOPT_WRITEDATA, &t);

  // Methods that carry a body get one even when the caller has none, so the peer sees an
  // explicit "Content-Length: 0" rather than a request it has to guess the end of.
  bool upload = req.body != nullptr;
  bool emptyUpload =
      !upload && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH");
  if (req.method == "HEAD") {
    lib().easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || upload) {
    lib().easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (upload || emptyUpload) {
    lib().easy_setopt(e, CURLOPT_UPLOAD, 1L);
    lib().easy_setopt(e, CURLOPT_READFUNCTION, onBodyWanted);
    lib().easy_setopt(e, CURLOPT_READDATA, &t);
    int64_t length = upload ? req.bodyLength : 0;
    if (length >= 0) lib().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(length));
  }
  SList headers = headerList(req, upload || emptyUpload);
  lib().easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  // Driving the transfer ourselves, with waits of at most 100 ms, is what lets `cancelled` be
  // asked that often even while the peer sends nothing.
  lib().multi_add_handle(multi, e);
  bool cancelled = false;
  int running = 1;
  for (;;) {
    CURLMcode mc = lib().multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      lib().multi_remove_handle(multi, e);
      return fail(Errc::kIO,
                  req.method + " " + shownURL(req.url) + ": " + lib().multi_strerror(mc));
    }
    if (!running) break;
    if (req.cancelled && req.cancelled()) {
      cancelled = true;
      break;
    }
    lib().multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  CURLcode code = CURLE_OK;
  if (!cancelled) {
    int left = 0;
    while (CURLMsg* msg = lib().multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
    }
  }
  lib().multi_remove_handle(multi, e);

  if (cancelled)
    return fail(Errc::kCancelled, req.method + " " + shownURL(req.url) + ": cancelled");
  if (t.readError) {
    Error err = *t.readError;
    err.message = req.method + " " + shownURL(req.url) + ": request body: " + err.message;
    return tl::unexpected(err);
  }
  if (code == CURLE_WRITE_ERROR && t.stopped) return t.resp;
  if (code != CURLE_OK) return tl::unexpected(curlError(req, code, detail));
  t.deliverHead();  // an answer without a body byte still has its head delivered
  return t.resp;
}

Result<FetchedResponse> fetchAll(const ClientRequest& req, size_t maxBody) {
  FetchedResponse out;
  auto head = fetch(req, nullptr, [&](std::string_view piece) {
    if (out.body.size() + piece.size() > maxBody) {
      out.body.append(piece.substr(0, maxBody - out.body.size()));
      out.truncated = true;
      return false;
    }
    out.body.append(piece);
    return true;
  });
  if (!head) return tl::unexpected(head.error());
  out.head = std::move(*head);
  return out;
}

}  // namespace corvane::http
