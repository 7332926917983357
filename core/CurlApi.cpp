/*
 * Opens libcurl, binds every function of the table and initialises it once per process. A missing
 * library, a function that cannot be bound or a failed curl_global_init leaves null for the rest
 * of the run, since the result is never retried.
 */
#include "core/CurlApi.h"

#include "core/RuntimeLibrary.h"

const CurlApi* LoadCurl()
{
    static const CurlApi* const api = []() -> const CurlApi* {
        static CurlApi bound;
        const CRuntimeLibrary library(KAVRILUNE_LIBRARY_CURL);
        bool complete = library.IsOpen();
#define KAVRILUNE_CURL_BIND(name) complete = complete && library.Bind(bound.name, #name);
        KAVRILUNE_CURL_FUNCTIONS(KAVRILUNE_CURL_BIND)
#undef KAVRILUNE_CURL_BIND
        if (!complete || bound.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &bound;
    }();
    return api;
}

const CurlApi& Curl()
{
    return *LoadCurl();
}
