#include "jobs/queue.h"

#include <algorithm>
#include <unordered_set>

#include "jobs/archive.h"
#include "jobs/job.h"
#include "library/analysis.h"
#include "play/running.h"

namespace vyr {

std::mutex QUEUE_LOCK;
// Never destroyed: the worker may still run while the process exits.
std::deque<QueueItem>& ARCHIVE_QUEUE = *new std::deque<QueueItem>();
QueueState& QUEUE_STATE = *new QueueState();

namespace {

ArchiveStep& archive_step = *new ArchiveStep();  // set only while no worker runs

bool is_running(const std::string& key) {
  std::lock_guard lk(RUNNING_LOCK);
  return RUNNING.count(key) > 0;
}

// Starts the worker unless it is alive. The caller holds QUEUE_LOCK. False
// when another kind of job is busy.
bool start_worker_locked() {
  if (QUEUE_STATE.worker) return true;
  // Without a worker, a busy record belongs to another kind of job.
  if (!begin_job({{"state", "preparing"}, {"done", 0}, {"total", 0}, {"name", ""}, {"mode", "archive"}, {"error", ""}}))
    return false;
  QUEUE_STATE.worker = true;
  QUEUE_STATE.failures.clear();
  QUEUE_STATE.failed = 0;
  spawn_job_thread([] { archive_worker(); });
  return true;
}

void add_failure(const QueueItem& item, const std::string& reason) {
  std::lock_guard lk(QUEUE_LOCK);
  ++QUEUE_STATE.failed;
  if (QUEUE_STATE.failures.size() < QUEUE_SHOWN) QUEUE_STATE.failures.push_back({item.qid, item.name, reason});
}

const char* const kRunning = "The game is running";

// One item, start to end; nothing escapes.
void archive_item(const QueueItem& item) {
  try {
    // A game started since it was queued: its files are in use, and on
    // this system nothing would stop them being deleted under it.
    if (is_running(item.key)) {
      add_failure(item, kRunning);
      return;
    }
    GameRecord game = item.game;
    if (game.size == 0) game.size = folder_size(game.folder);  // measured once, also for the record
    std::int64_t size = game.size;
    set_job({{"state", "zipping"},
             {"mode", "archive"},
             {"name", item.name},
             {"done", 0},
             {"total", std::max<std::int64_t>(1, size)},
             {"error", ""}});
    (archive_step ? archive_step : archive_game_folder)(
        game,
        [](std::int64_t done, std::int64_t total) {
          set_job({{"done", done}, {"total", std::max<std::int64_t>(1, total)}});
        },
        [&] {
          if (is_running(item.key)) return true;
          std::lock_guard lk(QUEUE_LOCK);
          return QUEUE_STATE.cancel_current;
        },
        [&] {
          if (is_running(item.key)) throw std::runtime_error(kRunning);
        });
  } catch (const ArchiveCancelled&) {
    // Cancelled by the user: not a failure. Stopped because the game was
    // started: one.
    bool by_user;
    {
      std::lock_guard lk(QUEUE_LOCK);
      by_user = QUEUE_STATE.cancel_current;
    }
    if (!by_user) add_failure(item, kRunning);
  } catch (const std::exception& e) {
    add_failure(item, e.what());
  } catch (...) {
    add_failure(item, "Unknown error");
  }
}

json item_json(const QueueItem& it) { return {{"qid", it.qid}, {"name", it.name}}; }

}  // namespace

Enqueued enqueue_archive(const std::vector<GameRecord>& games) {
  Enqueued out;
  std::lock_guard lk(QUEUE_LOCK);
  std::unordered_set<std::string> present;
  for (const auto& it : ARCHIVE_QUEUE) present.insert(it.key);
  if (QUEUE_STATE.current) present.insert(QUEUE_STATE.current->key);
  std::vector<const GameRecord*> fresh;
  for (const auto& g : games)
    if (!g.key.empty() && present.insert(g.key).second) fresh.push_back(&g);
  if (fresh.empty()) {
    out.busy = !QUEUE_STATE.worker && _busy();
    return out;
  }
  // The busy test, the start and the queueing happen under the lock that
  // the worker's last look at the queue takes: an item added now is either
  // taken by the running worker or by the one started here.
  if (!start_worker_locked()) {
    out.busy = true;
    return out;
  }
  for (const GameRecord* g : fresh) {
    QueueItem item;
    item.qid = ++QUEUE_STATE.seq;
    item.key = g->key;
    item.name = g->name;
    item.game = *g;
    ARCHIVE_QUEUE.push_back(std::move(item));
    ++out.added;
  }
  return out;
}

void ensure_archive_worker() {
  std::lock_guard lk(QUEUE_LOCK);
  start_worker_locked();
}

void archive_worker() {
  while (true) {
    QueueItem item;
    {
      std::lock_guard lk(QUEUE_LOCK);
      if (ARCHIVE_QUEUE.empty()) {
        QUEUE_STATE.worker = false;
        QUEUE_STATE.current.reset();
        // Published before the lock goes, so that no late "done" can
        // overwrite the "preparing" of a worker started right after.
        set_job({{"state", "done"}});
        return;
      }
      item = std::move(ARCHIVE_QUEUE.front());
      ARCHIVE_QUEUE.pop_front();
      QUEUE_STATE.current = item;
      QUEUE_STATE.cancel_current = false;
    }
    archive_item(item);
  }
}

json progress_object() {
  json p = get_job();
  std::lock_guard lk(QUEUE_LOCK);
  json q = json::array();
  for (const auto& it : ARCHIVE_QUEUE) {
    if (q.size() >= QUEUE_SHOWN) break;
    q.push_back(item_json(it));
  }
  p["queue"] = std::move(q);
  p["waiting"] = ARCHIVE_QUEUE.size();
  p["current"] = QUEUE_STATE.current ? item_json(*QUEUE_STATE.current) : json(nullptr);
  p["cancelling"] = QUEUE_STATE.cancel_current;
  json f = json::array();
  for (const auto& x : QUEUE_STATE.failures) f.push_back({{"qid", x.qid}, {"name", x.name}, {"reason", x.reason}});
  p["failures"] = std::move(f);
  p["failed"] = QUEUE_STATE.failed;
  return p;
}

void queue_remove(std::int64_t qid) {
  std::lock_guard lk(QUEUE_LOCK);
  std::erase_if(ARCHIVE_QUEUE, [&](const QueueItem& it) { return it.qid == qid; });
}

void queue_move(std::int64_t qid, bool up) {
  std::lock_guard lk(QUEUE_LOCK);
  auto it = std::find_if(ARCHIVE_QUEUE.begin(), ARCHIVE_QUEUE.end(), [&](const QueueItem& x) { return x.qid == qid; });
  if (it == ARCHIVE_QUEUE.end()) return;
  if (up && it != ARCHIVE_QUEUE.begin())
    std::iter_swap(it, it - 1);
  else if (!up && it + 1 != ARCHIVE_QUEUE.end())
    std::iter_swap(it, it + 1);
}

void queue_cancel() {
  std::lock_guard lk(QUEUE_LOCK);
  if (QUEUE_STATE.current) QUEUE_STATE.cancel_current = true;
}

void queue_clear() {
  std::lock_guard lk(QUEUE_LOCK);
  ARCHIVE_QUEUE.clear();
}

bool start_restore(const std::string& key, const std::string& name, std::int64_t size_hint) {
  if (!begin_job({{"state", "preparing"},
                  {"done", 0},
                  {"total", 0},
                  {"count", 1},
                  {"index", 1},
                  {"name", name},
                  {"mode", "restore"}}))
    return false;
  spawn_job_thread([key, name, size_hint] { run_restore_job(key, name, size_hint); });
  return true;
}

void run_restore_job(const std::string& key, const std::string& name, std::int64_t total_hint) {
  std::string error;
  try {
    set_job({{"state", "unzipping"},
             {"done", 0},
             {"total", std::max<std::int64_t>(1, total_hint)},
             {"count", 1},
             {"index", 1},
             {"name", name},
             {"mode", "restore"},
             {"error", ""}});
    auto restored = restore_game_folder(key, [](std::int64_t done, std::int64_t total) {
      set_job({{"done", done}, {"total", std::max<std::int64_t>(1, total)}});
    });
    if (!restored) error = "The archive of this game is gone";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error";
  }
  try {
    set_job({{"error", error}, {"state", "done"}});
  } catch (...) {
  }
}

void set_archive_step(ArchiveStep step) { archive_step = std::move(step); }

void reset_queue() {
  std::lock_guard lk(QUEUE_LOCK);
  ARCHIVE_QUEUE.clear();
  QUEUE_STATE = QueueState();
}

}  // namespace vyr
