/*
 * Holds the one process-wide provider pointer; setting a new one replaces it without deleting the
 * old.
 */
#include "messages/IErrorTextProvider.h"

namespace {

IErrorTextProvider* g_errorTextProvider = nullptr;

} // namespace

IErrorTextProvider* GetErrorTextProvider() {
    return g_errorTextProvider;
}

void SetErrorTextProvider(IErrorTextProvider* provider) {
    g_errorTextProvider = provider;
}
