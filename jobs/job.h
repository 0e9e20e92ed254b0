// The one record through which every long job (archiving, restoring, game
// and program updates) shows its progress to the page, and the busy rule
// that keeps those jobs from running at the same time.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "library/json.h"

namespace vyr {

// Named fields, merged in and never removed: "state" ("idle", "preparing",
// "zipping", "unzipping", "downloading", "done"), "mode", "name", "done",
// "total", "error", "count", "index". Guarded by ARCHIVE_LOCK, which is held
// only to merge or copy; QUEUE_LOCK, where both are needed, comes first.
extern std::mutex ARCHIVE_LOCK;
extern json& ARCHIVE_JOB;

// Merges `fields` into the job record.
void set_job(const json& fields);
// A copy of the job record.
json get_job();

// A job is running: preparing, zipping, unzipping or downloading.
bool _busy();
// A job other than archiving is running.
bool _archive_busy_elsewhere();
// The same tests on a copy of the record. The caller holds ARCHIVE_LOCK for
// the record itself.
bool job_busy(const json& job);

// Starts a job: when none is busy, merges `fields` (which set "state" to
// "preparing") and returns true; otherwise changes nothing and returns false.
// Testing and setting are one step, so two start requests arriving together
// can never both start.
bool begin_job(const json& fields);

// Runs `body` on a background thread of its own, which ends with the
// process at the latest. `body` must not throw.
void spawn_job_thread(std::function<void()> body);
// Waits until every such thread has ended, at most `seconds`; true when none
// runs (tests).
bool wait_job_threads(double seconds);

// Back to the state at start (tests).
void reset_job();

}  // namespace vyr
