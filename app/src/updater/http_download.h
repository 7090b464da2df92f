#pragma once
// Fetching one resource over HTTP into a file. Blocks the calling thread in a local event loop
// (the caller shows a wait window meanwhile); needs a QCoreApplication.
#include <string>

namespace kvo::app {

// 1 only when the server answered 200 and every byte it announced arrived and was written;
// 0 otherwise, and then no file is left at path.
int downloadUrlToFile(const std::string& url, const std::string& path);

} // namespace kvo::app
