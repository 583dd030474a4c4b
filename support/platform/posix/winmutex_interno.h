// Internal side of the kernel mutexes, for tests.
#ifndef ZZ_WINMUTEX_INTERNO_H
#define ZZ_WINMUTEX_INTERNO_H

#include <cstddef>

namespace zuzive::plataforma {

// How many intra-process mutexes wait for their holder to end before they
// are freed (their last handle was closed while a thread held them).
size_t mutex_huerfanos();

}  // namespace zuzive::plataforma

#endif
