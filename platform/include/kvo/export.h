#pragma once
// Every deliverable is built with hidden visibility; only what is marked here is exported.
#define KVO_EXPORT __attribute__((visibility("default")))
// The flat C exports of the system's shared libraries.
#ifdef __cplusplus
#define KVO_API extern "C" KVO_EXPORT
#else
#define KVO_API KVO_EXPORT
#endif
