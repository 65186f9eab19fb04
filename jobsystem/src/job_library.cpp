// Loading a job library and running its job on worker threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "host_services.h"
#include "rowdecode/job_system.h"
#include "run_state.h"
#include "platform.h"
#include "worker_pool.h"

namespace rowdecode {
namespace {

// How a job's rows are cut into batches when the caller leaves it to the
// job system. No worker is handed fewer than kPixelsPerWorker pixels. On
// a virtual machine with 15 AMD EPYC cores, a worker that is still spinning
// begins a task 0.1 to 0.4 microseconds after it is handed, but each worker
// more in a run cost a small job about 1.4 microseconds in all, in the
// traffic of its rows and its copy of the record: a 128x128 RGB job (2.4
// microseconds on one thread) took 3.8 on two workers and 6.1 on four, at
// 8,192 and 4,096 pixels a worker. 16,384 pixels are about 1.2
// microseconds of the fastest modes (RGB, grey) and 55 of the slowest
// (Lab). A batch holds at most kPixelsPerBatch pixels, enough that the two
// service calls per batch vanish next to the decoding, and a job has about
// kBatchesPerWorker batches per worker or more, for the workers to balance
// by stealing.
constexpr int64_t kPixelsPerWorker = 16384;
constexpr int64_t kPixelsPerBatch = 16384;
constexpr int64_t kBatchesPerWorker = 4;

struct Split {
    int workers;
    int32_t batchSize;
};

// The workers of a run and its rows per batch (batchSize, unless that is 0):
// at most threads workers and never more than there are batches, so that a
// job of one batch runs on the calling thread alone. Batches sizedForOne are
// those of a run on one worker: fewer and larger, for a run that worker 0
// begins alone.
Split SplitRows(int32_t rows, int32_t rowWidth, int threads, int32_t batchSize,
                bool sizedForOne) {
    const int64_t rowPixels = std::max(rowWidth, 1);
    int64_t workers = threads;
    if (batchSize == 0) {
        workers = std::clamp<int64_t>(rows * rowPixels / kPixelsPerWorker, 1, threads);
        const int64_t batches = (sizedForOne ? 1 : workers) * kBatchesPerWorker;
        const int64_t balanced = (rows + batches - 1) / batches;
        const int64_t largest = (kPixelsPerBatch + rowPixels - 1) / rowPixels;
        batchSize = static_cast<int32_t>(std::clamp<int64_t>(balanced, 1, largest));
    }
    const int64_t batches = (int64_t{rows} + batchSize - 1) / batchSize;
    return {static_cast<int>(std::clamp<int64_t>(batches, 1, workers)), batchSize};
}

// A worker that sleeps is woken only for work that keeps worker 0 busy for
// kWorthAWake or more, at its pace over at least its first kPaceTime: what
// a wake-up costs in pixels depends on the mode, which the job system
// cannot know. On the machine above, waking a sleeping thread holds its
// waker 9 to 10 microseconds in a system call, and the thread begins 26 to
// 34 microseconds after the call began; so a job of less than about 40
// microseconds is over before any woken worker could help, and waking only
// for ten times the waker's cost keeps a run whose woken workers come too
// late within a tenth of running alone. The first batches after a pause
// are slower than the rest: judged by its first batch of 4,608 pixels
// alone, a 512x512 RGB job after a pause took 1.56 times its 24
// microseconds on one thread.
constexpr std::chrono::microseconds kWorthAWake{100};
constexpr std::chrono::microseconds kPaceTime{10};

// Asked once: the standard library reads it from the system at every call,
// which costs a run of a small job several times its work.
int DefaultThreads() {
    static const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    return cores;
}

void *Symbol(void *handle, const std::string &path, const char *name) {
    void *address = FindExport(handle, name);
    if (!address) throw JobSystemError("job library '" + path + "' has no export '" + name + "'");
    return address;
}

const HostArray &ArrayOf(const JobDescription &job, uint32_t id) {
    return id < kColourTable ? job.planes[id] : id == kColourTable ? job.colourTable : job.surface;
}

void CheckSound(const JobDescription &job, const RunOptions &options) {
    if (options.threads < 0)
        throw JobSystemError("threads is " + std::to_string(options.threads) +
                             ": give 1 or more, or 0 for the machine's cores");
    if (options.batchSize < 0)
        throw JobSystemError("batchSize is " + std::to_string(options.batchSize) +
                             ": give 1 or more, or 0 to let the job system choose");
    if (job.rows < 0) throw JobSystemError("rows is negative: " + std::to_string(job.rows));
    for (uint32_t id = 0; id < kArrayCount; ++id) {
        const HostArray &array = ArrayOf(job, id);
        if (array.length < 0)
            throw JobSystemError(std::string(kArrayNames[id]) + " has a negative length: " +
                                 std::to_string(array.length));
        if (array.length > 0 && !array.data)
            throw JobSystemError(std::string(kArrayNames[id]) + " has " +
                                 std::to_string(array.length) + " elements but no data");
    }
}

// An unrestricted view of array, with the safety handle of array id.
ChannelView ViewOf(const HostArray &array, uint32_t id, uint32_t *versionWord) {
    ChannelView view = {};
    view.data = array.data;
    view.length = array.length;
    view.minIndex = 0;
    view.maxIndex = array.length - 1;
    view.safety = {versionWord, kVersion, id};
    return view;
}

// Run states kept between runs, so that a run allocates nothing once a state
// of its size has been made: a run takes one from a slot and puts it back
// after, each with one atomic exchange, no lock. A run that finds every slot
// empty (more runs at once than ever before) makes a new state; one that
// finds every slot full on its way out frees its state. Kept by the
// registry, which is never destroyed: no state is destroyed at thread or
// process exit, when some platforms tear thread storage down early.
class RunStates {
public:
    class Lent {
    public:
        explicit Lent(RunStates &states)
            : states_(states), first_(FirstSlot()), state_(states.Take(first_)) {}
        ~Lent() { states_.Give(first_, state_); }
        Lent(const Lent &) = delete;
        Lent &operator=(const Lent &) = delete;
        RunState &operator*() const { return *state_; }

    private:
        RunStates &states_;
        const size_t first_;
        RunState *state_;
    };

private:
    static constexpr size_t kSlots = 64;

    // Each thread starts looking at a slot of its own, so that runs from
    // different threads seldom meet on one.
    static size_t FirstSlot() {
        return std::hash<std::thread::id>{}(std::this_thread::get_id()) % kSlots;
    }

    RunState *Take(size_t first) {
        for (size_t k = 0; k < kSlots; ++k) {
            std::atomic<RunState *> &slot = slots_[(first + k) % kSlots];
            if (RunState *state = slot.exchange(nullptr, std::memory_order_acquire)) return state;
        }
        return new RunState;
    }

    void Give(size_t first, RunState *state) {
        for (size_t k = 0; k < kSlots; ++k) {
            RunState *empty = nullptr;
            if (slots_[(first + k) % kSlots].compare_exchange_strong(
                    empty, state, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
        delete state;
    }

    std::atomic<RunState *> slots_[kSlots] = {};
};

// The libraries loaded through JobLibrary, by loader handle, with the number
// of JobLibrary objects holding each, and the threads that run their workers.
// The loader gives a file that is already loaded the same handle; such a library
// is bound already, and binding it again would write its service slots while
// its running jobs read them. The pool's threads are joined when the last
// JobLibrary goes, before its library is closed; between runs they wait in
// the job system's code and call no library's. The registry itself is never
// destroyed, so JobLibrary objects that go during exit, in whatever order,
// still find it.
struct Registry {
    std::mutex mutex;
    std::map<void *, int> holders;
    WorkerPool pool;
    RunStates runStates;
};

Registry &Libraries() {
    static Registry &registry = *new Registry;
    return registry;
}

// Drops one holder of handle; registry.mutex is held.
void Release(Registry &registry, void *handle) {
    if (--registry.holders[handle] == 0) registry.holders.erase(handle);
    if (registry.holders.empty()) registry.pool.Stop();
    CloseSharedLibrary(handle);
}

void Unload(void *handle) {
    Registry &registry = Libraries();
    const std::lock_guard lock(registry.mutex);
    Release(registry, handle);
}

// Asks the library for its services through ResolveService; throws when it
// asked for one that this host does not have.
void Bind(void *handle, const std::string &path) {
    const auto initialize =
        reinterpret_cast<BurstInitializeFn>(Symbol(handle, path, ROWDECODE_EXPORT_INITIALIZE));
    Symbol(handle, path, ROWDECODE_EXPORT_INITIALIZE_EXTERNALS);
    const auto initializeStatics = reinterpret_cast<BurstInitializeStaticsFn>(
        Symbol(handle, path, ROWDECODE_EXPORT_INITIALIZE_STATICS));
    std::vector<std::string> &unknown = UnknownServiceNames();
    unknown.clear();
    initialize(&ResolveService);
    initializeStatics();
    if (unknown.empty()) return;
    std::string names;
    for (const std::string &name : unknown) names += (names.empty() ? "'" : ", '") + name + "'";
    unknown.clear();
    throw JobSystemError("job library '" + path +
                         "' asks for services that this host does not have: " + names);
}

// One run of a job, as the pool hands it to each worker.
struct JobRun {
    RowDecodeJobEntryFn entry;
    RunState &run;
};

void RunWorker(void *context, int index) {
    const JobRun &job = *static_cast<const JobRun *>(context);
    Worker &worker = job.run.workers[static_cast<size_t>(index)];
    tWorker = &worker;
    try {
        job.entry(&worker.record, nullptr, worker.run, worker.run, worker.index);
    } catch (const JobAborted &) {
        // The texts are in the worker; the other workers stop by themselves.
    }
    tWorker = nullptr;
}

}  // namespace

void RunState::Begin(const JobDescription &job, int32_t batchSize, int count, int holders) {
    rows = job.rows;
    plannedCount = count;
    ranges.Reset(job.rows, batchSize, count, holders);
    aborted.store(false, std::memory_order_relaxed);
    firstAbort.store(-1, std::memory_order_relaxed);
    if (workers.size() < static_cast<size_t>(count)) workers.resize(static_cast<size_t>(count));
    record = {};
    record.originX = job.originX;
    record.originY = job.originY;
    record.rowWidth = job.rowWidth;
    record.surfaceStride = job.surfaceStride;
    record.sampleBytes = job.sampleBytes;
    record.pixelMode = job.pixelMode;
    ChannelView *views[kArrayCount] = {&record.plane0, &record.plane1,      &record.plane2,
                                       &record.plane3, &record.colourTable, &record.surface};
    for (uint32_t id = 0; id < kArrayCount; ++id) {
        const HostArray &array = ArrayOf(job, id);
        access[id] = array.access;
        versionWords[id] = kVersion | (array.access == Access::ReadOnly ? kWriteProtected : 0);
        *views[id] = ViewOf(array, id, &versionWords[id]);
    }
    workerCount = 0;
    Join(holders);
}

void RunState::Join(int count) {
    for (int w = workerCount; w < count; ++w) {
        Worker &worker = workers[static_cast<size_t>(w)];
        worker.run = this;
        worker.index = w;
        worker.record = record;
        worker.handedRows = 0;
        worker.finishedRows = 0;
        worker.abortType.clear();
        worker.abortMessage.clear();
    }
    workerCount = count;
}

// Worker 0's first request starts the clock, and the first request after
// kPaceTime decides. The rows left are counted as those that worker 0 has
// not finished: workers of the run that were awake may have taken some, but
// the sleeping ones none. A run begun by worker 0 alone sets up the other
// workers and shares out the batches left among all before they begin.
void RunState::WakeSleepersIfWorthIt() {
    if (!sleepers.Waiting()) return;
    const auto now = std::chrono::steady_clock::now();
    const int64_t done = workers[0].finishedRows;
    if (done == 0) {
        firstRequest = now;
        return;
    }
    const std::chrono::duration<double> spent = now - firstRequest;
    if (spent < kPaceTime) return;
    if (spent * static_cast<double>(rows - done) >= kWorthAWake * done) {
        if (workerCount < plannedCount) {
            ranges.Spread(plannedCount);
            Join(plannedCount);
        }
        sleepers.Wake();
    } else {
        sleepers.LetSleep();
    }
}

JobLibrary JobLibrary::Load(const std::string &path) {
    Registry &registry = Libraries();
    const std::lock_guard lock(registry.mutex);
    std::string reason;
    void *handle = OpenSharedLibrary(path, reason);
    if (!handle) throw JobSystemError("cannot load job library '" + path + "': " + reason);
    const bool bound = registry.holders[handle]++ > 0;
    try {
        const auto entry = reinterpret_cast<RowDecodeJobEntryFn>(
            Symbol(handle, path, ROWDECODE_EXPORT_JOB_ENTRY));
        if (!bound) Bind(handle, path);
        return JobLibrary(handle, entry);
    } catch (...) {
        Release(registry, handle);
        throw;
    }
}

RunResult JobLibrary::Run(const JobDescription &job, const RunOptions &options) const {
    if (!entry_) throw JobSystemError("this job library has been moved from");
    CheckSound(job, options);
    // When every pool thread sleeps, each worker but worker 0 would first
    // have to be woken, which worker 0 does only for a long job: so the run
    // begins as worker 0's alone, all batches in its share and sized for one
    // worker, and claims no thread; only if worker 0 wakes the others are
    // they set up and handed their tasks, with the batches left shared out.
    Registry &registry = Libraries();
    WorkerPool &pool = registry.pool;
    const int threads = options.threads ? options.threads : DefaultThreads();
    const bool alone = threads > 1 && pool.Asleep(threads);
    const Split split = SplitRows(job.rows, job.rowWidth, threads, options.batchSize, alone);
    const RunStates::Lent lent(registry.runStates);
    RunState &run = *lent;
    run.Begin(job, split.batchSize, split.workers, alone ? 1 : split.workers);

    JobRun jobRun{entry_, run};
    const auto start = std::chrono::steady_clock::now();
    pool.Run(split.workers, &RunWorker, &jobRun, run.sleepers,
             alone ? WorkerPool::Hand::kWhenWoken : WorkerPool::Hand::kAtOnce);
    RunResult result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Worker &worker : run.Workers()) result.rowsDecoded += worker.finishedRows;
    const int first = run.firstAbort.load();
    result.completed = first < 0;
    if (!result.completed) {
        result.exceptionType = std::move(run.workers[static_cast<size_t>(first)].abortType);
        result.message = std::move(run.workers[static_cast<size_t>(first)].abortMessage);
    }
    return result;
}

JobLibrary::JobLibrary(JobLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)) {}

JobLibrary &JobLibrary::operator=(JobLibrary &&other) noexcept {
    if (this != &other) {
        if (handle_) Unload(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

JobLibrary::~JobLibrary() {
    if (handle_) Unload(handle_);
}

}  // namespace rowdecode
