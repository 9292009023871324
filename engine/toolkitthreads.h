#ifndef TESRA_TOOLKITTHREADS_H
#define TESRA_TOOLKITTHREADS_H

class QThreadPool;

// The toolkit's thread pools make their threads on demand, and a thread the system refuses (a
// limit on processes, no address space for its stack) leaves the task meant for it waiting
// forever, with whoever waits for that task: the global pool is where QImage scales and converts
// large pictures, on any thread's behalf. Each of those threads also takes a file descriptor for
// its event loop, and the toolkit ends the process when there is none left.
//
// prepareThreadPool makes a pool's threads once, early, as far as the system lets it (threads and
// file descriptors both), keeps them for the program's life and caps the pool at what it got, so
// that the pool never has to make a thread again. Call it from the main thread before other
// threads start.

// Makes up to wanted threads for pool; returns how many it got (0 when the system refused all).
int prepareThreadPool(QThreadPool *pool, int wanted);

// prepareThreadPool on the toolkit's global pool, remembered for toolkitThreadsAvailable.
int prepareToolkitThreads(int wanted);

// False once the global pool was prepared and got no thread at all: the toolkit's multi-threaded
// picture operations would then wait forever, so the engine does them on the calling thread (see
// picturescale.h). True when the pool was never prepared (it then works as the toolkit made it).
bool toolkitThreadsAvailable();

// True when a thread the toolkit asked for was refused after all: the pool keeps a thread object
// that never ran, and waiting for the pool to be done (as the application object's destructor
// does) would never end. The program then ends without destroying its application object.
bool toolkitThreadLost();

// File descriptors the process may still open (a large number when there is no limit), and the
// limit itself (0 when there is none).
int spareFileDescriptors();
int openFileLimit();

// Descriptors kept free for the work of one thread alone with the library index (two
// connections' files, two pictures, the output files), whatever the threads take.
constexpr int kFileDescriptorsKeptFree = 10;
// What one thread's work needs without the index: two pictures, the output files, a decoder.
constexpr int kFileDescriptorsWithoutIndex = 5;
// What each further worker may hold at once: a picture file and an index connection's files.
constexpr int kFileDescriptorsPerWorker = 4;

// The most worker threads the spare file descriptors let run at once (at least 1).
int workersForFileDescriptors();

// For a program about to run the engine with MosaicState::threads = threads: loads the picture
// decoders, prepares the global pool (with half of the spare file descriptors at most) and returns the thread setting to use,
// no more workers than the file descriptors left allow.
int prepareThreadsForRun(int threads);

#endif
