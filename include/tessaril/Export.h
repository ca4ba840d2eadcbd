// What the shared library exports: the public classes and nothing else. The
// library is built with hidden visibility, so every internal function stays
// inside it; a static build exports nothing itself, and the mark costs nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TESSARIL_API __attribute__((visibility("default")))
#else
#define TESSARIL_API
#endif
