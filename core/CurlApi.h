#pragma once

// libcurl, opened at the first transfer (see RuntimeLibrary.h). Include this instead of curl/curl.h:
// the calls go through the table, so curl's type-checking macros, which would take the table's
// members for its functions, are left out.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#define KAVRILUNE_CURL_FUNCTIONS(X)                                                                                    \
    X(curl_global_init)                                                                                                \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_perform)                                                                                               \
    X(curl_easy_pause)                                                                                                 \
    X(curl_easy_strerror)                                                                                              \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)                                                                                             \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_cleanup)                                                                                              \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_perform)                                                                                              \
    X(curl_multi_poll)                                                                                                 \
    X(curl_multi_wakeup)                                                                                               \
    X(curl_multi_info_read)

struct CurlApi {
#define KAVRILUNE_CURL_POINTER(name) decltype(&::name) name = nullptr;
    KAVRILUNE_CURL_FUNCTIONS(KAVRILUNE_CURL_POINTER)
#undef KAVRILUNE_CURL_POINTER
};

// Opens libcurl and initialises it, once per process (other callers wait for the first); null when it
// cannot be had.
const CurlApi* LoadCurl();
// The table, for code that runs only after LoadCurl succeeded.
const CurlApi& Curl();
