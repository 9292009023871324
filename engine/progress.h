#ifndef TESRA_PROGRESS_H
#define TESRA_PROGRESS_H

#include <functional>

// Progress leaves the engine through this callback, called on the thread that runs the engine call.
// An empty function is allowed and means: nobody listens.
using ProgressFn = std::function<void(int)>;

#endif
