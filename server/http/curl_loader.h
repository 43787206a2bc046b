// libcurl, loaded the first time the server makes an outgoing request. Linking it brings
// some thirty shared libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading and symbol
// binding cost more than the rest of the server's start-up together; most runs of the
// program answer their first requests long before they call out, and the plim command never
// does.
#pragma once

#include <curl/curl.h>

namespace corvane::http {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  const char* (*multi_strerror)(CURLMcode);
  struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
  void (*slist_free_all)(struct curl_slist*);
};

// The loaded and globally initialised library, or nullptr when it is not installed. Loads once;
// thread-safe.
const CurlApi* curlApi();

}  // namespace corvane::http
