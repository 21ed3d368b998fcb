#include "pages/background_read.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace pursly::background_read_detail {

namespace {

std::atomic<std::size_t> in_flight{0};

struct Job {
  std::filesystem::path file;
  std::function<void(const Database&)> run;
  // The page's own connection, for a file the worker cannot open.
  std::weak_ptr<Database> owner;
};

// The file behind a path: a restore puts a new one in the old one's place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// One thread for every page: reads queue behind each other, so the disk sees one at a time and
// the UI thread none. Its connection follows the file of the job in hand.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void add(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::shared_ptr<Database> reader;
    FileIdentity reader_file;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      const FileIdentity file = identity_of(job.file);
      try {
        if (!reader || reader->path() != job.file || reader_file != file) {
          reader.reset();
          reader = Database::open_reader(job.file);
          reader_file = file;
        }
      } catch (const std::exception&) {
        reader.reset();
      }
      if (reader) {
        job.run(*reader);
      } else {
        // No second connection to be had: the read waits for the main loop and its connection.
        post_to_main([owner = std::move(job.owner), run = std::move(job.run)] {
          if (const auto db = owner.lock()) {
            run(*db);
          } else {
            --in_flight;  // nobody left to hand it to
          }
        });
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

Worker& worker() {
  static Worker instance;
  return instance;
}

bool has_own_file(const Database& db) {
  std::error_code ec;
  return !db.path().empty() && std::filesystem::is_regular_file(db.path(), ec);
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void submit(const std::shared_ptr<Database>& db, std::function<void(const Database&)> job) {
  ++in_flight;
  if (has_own_file(*db)) {
    worker().add(Job{db->path(), std::move(job), db});
    return;
  }
  // An in-memory store has no second connection: the read waits for the main loop instead.
  post_to_main([db, job = std::move(job)] { job(*db); });
}

void post_to_main(std::function<void()> done) {
  // g_idle_add is safe from any thread; it wakes the default context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(done)), delete_posted);
}

void post_result(std::function<void()> deliver) {
  post_to_main([deliver = std::move(deliver)] {
    --in_flight;
    deliver();
  });
}

}  // namespace pursly::background_read_detail

namespace pursly {

std::size_t background_reads_in_flight() {
  return background_read_detail::in_flight.load();
}

}  // namespace pursly
