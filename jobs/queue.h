// The archive queue: games waiting to be archived, one worker thread that
// archives them one after another, and the restore job. Both report through
// the job record (jobs/job.h) and obey its busy rule.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/archive.h"
#include "library/json.h"
#include "library/record.h"

namespace vyr {

// One waiting or running archive request, with the game as it was when
// queued (a later scan does not change it).
struct QueueItem {
  std::int64_t qid = 0;  // unique for the program's run
  std::string key;
  std::string name;
  GameRecord game;
};

// An item of the current run that was not archived, and why.
struct QueueFailure {
  std::int64_t qid = 0;
  std::string name;
  std::string reason;
};

struct QueueState {
  bool worker = false;  // a worker thread is alive
  std::optional<QueueItem> current;
  bool cancel_current = false;  // reset only when the worker takes the next item
  std::int64_t seq = 0;         // the last qid handed out
  // Failures since the worker started (the first ones; `failed` counts all).
  std::vector<QueueFailure> failures;
  std::size_t failed = 0;
};

// Both guarded by QUEUE_LOCK, which comes before ARCHIVE_LOCK.
extern std::mutex QUEUE_LOCK;
extern std::deque<QueueItem>& ARCHIVE_QUEUE;
extern QueueState& QUEUE_STATE;

// How many items the progress object lists (and failures it keeps).
inline constexpr std::size_t QUEUE_SHOWN = 100;

struct Enqueued {
  int added = 0;
  bool busy = false;  // another kind of job runs: nothing was queued
};
// Queues the games not already waiting or being archived, in order, and
// starts the worker when something was added. Refused as a whole while
// another kind of job is busy; the test and the start are one step.
Enqueued enqueue_archive(const std::vector<GameRecord>& games);
// Starts the worker unless one is alive (or another kind of job is busy).
void ensure_archive_worker();
// The worker thread's body.
void archive_worker();

// The job record plus "queue" (the first waiting items), "waiting" (how many
// wait), "current", "cancelling", "failures" and "failed".
json progress_object();

// Queue operations; an unknown qid changes nothing.
void queue_remove(std::int64_t qid);
void queue_move(std::int64_t qid, bool up);
void queue_cancel();
void queue_clear();

// Starts restoring an archived game on a thread of its own, unless a job is
// busy (then false, and nothing changes).
bool start_restore(const std::string& key, const std::string& name, std::int64_t size_hint);
// The restore thread's body.
void run_restore_job(const std::string& key, const std::string& name, std::int64_t total_hint);

// What the worker does with each item: archive_game_folder, unless a test
// puts something else in its place (an empty function puts it back).
using ArchiveStep = std::function<void(const GameRecord&, const ProgressFn&, const CancelFn&, const CommitCheck&)>;
void set_archive_step(ArchiveStep step);

// Empties the queue and its state (tests; no job may be running).
void reset_queue();

}  // namespace vyr
