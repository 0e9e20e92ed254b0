/*
 * Keeps one shared job record under ARCHIVE_LOCK and, under a lock of its own, a count of detached
 * job threads. A job claims the record through begin_job and reports through set_job; once its
 * state is no longer a busy one, begin_job succeeds again.
 */
#include "jobs/job.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace vyr {

std::mutex ARCHIVE_LOCK;
// Never destroyed: a job thread may still report while the process exits.
json& ARCHIVE_JOB = *new json({{"state", "idle"}});

// The caller holds ARCHIVE_LOCK, which is not recursive, so begin_job must call this and not
// set_job. Keys missing from `fields` keep the previous job's values.
static void merge(const json& fields) {
  for (const auto& [k, v] : fields.items()) ARCHIVE_JOB[k] = v;
}

void set_job(const json& fields) {
  std::lock_guard lk(ARCHIVE_LOCK);
  merge(fields);
}

json get_job() {
  std::lock_guard lk(ARCHIVE_LOCK);
  return ARCHIVE_JOB;
}

bool job_busy(const json& job) {
  std::string s = str_or(job, "state");
  return s == "preparing" || s == "zipping" || s == "unzipping" || s == "downloading";
}

bool _busy() {
  std::lock_guard lk(ARCHIVE_LOCK);
  return job_busy(ARCHIVE_JOB);
}

bool _archive_busy_elsewhere() {
  std::lock_guard lk(ARCHIVE_LOCK);
  return job_busy(ARCHIVE_JOB) && str_or(ARCHIVE_JOB, "mode") != "archive";
}

bool begin_job(const json& fields) {
  std::lock_guard lk(ARCHIVE_LOCK);
  if (job_busy(ARCHIVE_JOB)) return false;
  merge(fields);
  return true;
}

namespace {
// Never destroyed, like the record: threads may outlive main().
std::mutex& threads_lock = *new std::mutex();
std::condition_variable& threads_cv = *new std::condition_variable();
int live_threads = 0;
}  // namespace

void spawn_job_thread(std::function<void()> body) {
  {
    // Counted before the thread exists, so a wait_job_threads call right after this function
    // returns cannot miss it.
    std::lock_guard lk(threads_lock);
    ++live_threads;
  }
  std::thread([body = std::move(body)] {
    body();
    std::lock_guard lk(threads_lock);
    --live_threads;
    threads_cv.notify_all();
  }).detach();
}

bool wait_job_threads(double seconds) {
  std::unique_lock lk(threads_lock);
  return threads_cv.wait_for(lk, std::chrono::duration<double>(seconds), [] { return live_threads == 0; });
}

void reset_job() {
  std::lock_guard lk(ARCHIVE_LOCK);
  ARCHIVE_JOB = json({{"state", "idle"}});
}

}  // namespace vyr
