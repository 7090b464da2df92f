/*
 * Names the calling thread, cut to 15 bytes, and moves it to the SCHED_BATCH policy.
 */
#include "kvo/thread_name.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <string>

namespace kvo {

void nameThisThread(const char* name)
{
    const std::string kept(name, strnlen(name, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

void yieldOnWake()
{
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

} // namespace kvo
