// Loading a job library and running its job on worker threads.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "abort_diagnosis.h"
#include "batch_plan.h"
#include "host_services.h"
#include "job_checks.h"
#include "platform.h"
#include "rowdecode/job_system.h"
#include "run_costs.h"
#include "run_state.h"
#include "worker_pool.h"

namespace rowdecode {
namespace {

// Asked once, when the first run begins.
int DefaultThreads() {
    static const int cpus = UsableCpus();
    return cpus;
}

void *Symbol(void *handle, const std::string &path, const char *name) {
    void *address = FindExport(handle, name);
    if (!address) throw JobSystemError("job library '" + path + "' has no export '" + name + "'");
    return address;
}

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
    RunCosts costs;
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
    if (index == 0 && job.run.plan.hand == WorkerPool::Hand::kAwake)
        job.run.handedOut = RunState::Clock::now();
    Worker &worker = job.run.TakePart(index);
    tWorker = &worker;
    try {
        job.entry(&worker.record, nullptr, worker.run, worker.run, worker.index);
    } catch (const JobAborted &) {
        // The texts are in the worker; the other workers stop by themselves.
    }
    tWorker = nullptr;
}

std::string ThreadWarning(const WorkerPool::PendingTasks &pending, int workers) {
    return std::to_string(pending.Unstarted()) + " of the run's " + std::to_string(workers) +
           " workers had no thread: a thread could not be started (" +
           std::generic_category().message(pending.StartError()) + "); the run went on with " +
           std::to_string(workers - pending.Unstarted());
}

}  // namespace

JobLibrary JobLibrary::Load(const std::string &path) {
    Registry &registry = Libraries();
    const std::lock_guard lock(registry.mutex);
    std::string reason;
    void *handle = OpenSharedLibrary(path, reason);
    if (!handle) throw JobSystemError("cannot load job library '" + path + "': " + reason);
    const bool bound = registry.holders[handle]++ > 0;
    try {
        const auto entry =
            reinterpret_cast<RowDecodeJobEntryFn>(Symbol(handle, path, ROWDECODE_EXPORT_JOB_ENTRY));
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
    Registry &registry = Libraries();
    WorkerPool &pool = registry.pool;
    RunCosts &costs = registry.costs;
    const auto start = RunCosts::Clock::now();
    const JobKind kind{handle_, job.pixelMode, job.sampleBytes, job.rowWidth};
    const RunStates::Lent lent(registry.runStates);
    RunState &run = *lent;
    PlanInput input;
    input.rows = job.rows;
    input.rowWidth = job.rowWidth;
    input.threads = options.threads ? options.threads : DefaultThreads();
    input.batchSize = options.batchSize;
    input.rowSeconds = costs.RowSeconds(kind);
    const RunCosts::WorkerCosts workerCosts = costs.Workers();
    input.workerSeconds = workerCosts.workerSeconds;
    input.startSeconds = workerCosts.startSeconds;
    input.awakeThreads = pool.Awake();
    input.streaming = costs.EndedWithin(start, kStreamGap);
    run.Repeats(job, handle_, input);
    const Plan plan = PlanRun(input);
    run.Begin(job, handle_, input, plan);

    JobRun jobRun{entry_, run};
    const auto prepared = RunCosts::Clock::now();
    pool.Run(plan.workers, &RunWorker, &jobRun, run.pending, plan.hand);
    const auto end = RunCosts::Clock::now();
    costs.RunEnded(end);
    RunResult result;
    result.seconds = std::chrono::duration<double>(end - start).count();
    for (const Worker &worker : run.Workers())
        if (run.TookPart(worker)) result.rowsDecoded += worker.finishedRows;
    const int first = run.firstAbort.load();
    result.completed = first < 0;
    if (result.completed) {
        costs.RunMeasured(kind, run, prepared, end);
    } else {
        Worker &worker = run.workers[static_cast<size_t>(first)];
        result.diagnosis = Diagnose({worker.record, job.rows, worker.handedBegin,
                                     worker.handedRows, run.access, worker.abortType});
        result.exceptionType = std::move(worker.abortType);
        result.message = std::move(worker.abortMessage);
    }
    if (options.threads > 0 && run.pending.Unstarted() > 0)
        result.threadWarning = ThreadWarning(run.pending, run.workerCount);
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
