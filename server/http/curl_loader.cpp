/*
 * Opens libcurl at run time and fills one static table of function pointers with the easy, multi
 * and slist calls, then runs the library's global initialisation. curlApi() does the load at most
 * once, through a function-local static, so every caller shares the first result. An absent
 * library, any missing symbol or a failed global init all give nullptr for the rest of the
 * process.
 */
#include "http/curl_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace corvane::http {

namespace {

template <typename F>
bool bind(void* lib, const char* name, F& slot) {
  // dlsym returns an untyped pointer; it is cast to the exact pointer type of the slot so calls
  // through it need no further casts.
  slot = reinterpret_cast<F>(dlsym(lib, name));
  return slot != nullptr;
}

const CurlApi* load() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static CurlApi api;
  // The && chain stops at the first symbol that is not found, so any missing one fails the whole
  // load.
  bool ok = bind(lib, "curl_global_init", api.global_init) &&
            bind(lib, "curl_easy_init", api.easy_init) &&
            bind(lib, "curl_easy_setopt", api.easy_setopt) &&
            bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            bind(lib, "curl_easy_reset", api.easy_reset) &&
            bind(lib, "curl_easy_strerror", api.easy_strerror) &&
            bind(lib, "curl_multi_init", api.multi_init) &&
            bind(lib, "curl_multi_add_handle", api.multi_add_handle) &&
            bind(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
            bind(lib, "curl_multi_perform", api.multi_perform) &&
            bind(lib, "curl_multi_poll", api.multi_poll) &&
            bind(lib, "curl_multi_info_read", api.multi_info_read) &&
            bind(lib, "curl_multi_cleanup", api.multi_cleanup) &&
            bind(lib, "curl_multi_strerror", api.multi_strerror) &&
            bind(lib, "curl_slist_append", api.slist_append) &&
            bind(lib, "curl_slist_free_all", api.slist_free_all);
  // Global init runs only after every symbol is bound, and only once, because load() itself runs
  // once.
  if (!ok || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &api;
}

}  // namespace

const CurlApi* curlApi() {
  // The language runs this initialiser exactly once even under concurrent first calls; a nullptr
  // result is kept, so a failed load is never retried.
  static const CurlApi* api = load();
  return api;
}

}  // namespace corvane::http
