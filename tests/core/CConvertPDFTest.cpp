/*
 * Tests CConvertPDF::StartBatch, which converts the Ready jobs of a JobArray on a worker thread,
 * makes one converter per job through the BatchOptions factory and posts notifications to a
 * target. Each test starts the batch, lets the RecordingTarget handle notifications on the test
 * thread until the batch-finished one, then joins the worker; the target's onNotification hook
 * plays the owner, changing settings, jobs or the stop flag mid-batch. ScriptedMaker replays a
 * per-maker Script, SettingsProbe records the settings a job sees, and GatedMakers hold makers
 * inside Convert to check parallelism and stopping. g_stopFlag is one process-wide flag shared by
 * makers, tests and runner, so tests that leave it set clear it again.
 */
#include "core/CConvertPDF.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/AppSettings.h"
#include "core/ConversionResult.h"
#include "core/JobTransitions.h"
#include "core/StopFlag.h"
#include "tests/testsupport/RecordingTarget.h"
#include "tests/testsupport/TempHome.h"

namespace {

// What a scripted maker does for one job.
struct Script {
  // Convert returns result after reporting each percent in progress, in order; with reportBook it
  // first reports a book named after the source in the job's output folder.
  HRESULT result = S_OK;
  std::vector<int32_t> progress;
  bool reportBook = true;
  bool requestStop = false;  // sets the stop flag during Convert, like the Stop button would
};

// Records what the runner offered and acts out its script.
class ScriptedMaker final : public IEBookConverter {
 public:
  ScriptedMaker(Script script, std::vector<std::string>* sources)
      : script_(script), sources_(sources) {}
  HRESULT Convert(IEBookConverterCallback* job) override {
    std::string source;
    job->GetSourceFile(source);
    sources_->push_back(source);
    for (int32_t percent : script_.progress) job->ReportProgress(percent);
    // The stop comes after the progress but before the book is reported, so a stopped job can
    // still have reported its book.
    if (script_.requestStop) g_stopFlag = 1;
    if (script_.reportBook) {
      std::string folder;
      job->GetOutputFolder(folder);
      job->ReportOutputFile(folder + "/" + source + ".epub");
    }
    return script_.result;
  }
  // Cancellation is read from the shared global, so setting g_stopFlag anywhere makes every maker
  // report itself cancelled.
  int32_t IsCancelled() override { return g_stopFlag.load(); }

 private:
  Script script_;
  std::vector<std::string>* sources_;
};

class RunnerTest : public ::testing::Test {
 protected:
  void AddJobs(std::initializer_list<std::pair<const char*, int32_t>> jobs) {
    for (const auto& [path, status] : jobs) jobs_.Append(ConversionJob{path, status, {}});
  }

  // Runs one batch on a worker thread while this thread plays the file list.
  void RunBatch() {
    // Each maker records the output format it was made for. Its script is looked up by how many
    // sources were recorded so far: Convert records one, so with one job at a time the third maker
    // finds scripts_[2]; a missing entry gives the default script, which succeeds with a book and
    // no progress.
    RunBatch(BatchOptions{[this](const ConversionSettings& s) {
      formats_.push_back(s.outputFormat);
      const std::size_t n = sources_.size();
      return std::make_unique<ScriptedMaker>(scripts_.count(n) ? scripts_[n] : Script{}, &sources_);
    }});
  }
  void RunBatch(BatchOptions options) {
    // The target must run on this thread until the batch finishes, since it handles the posted
    // notifications; only then is the worker joined.
    std::thread worker = CConvertPDF::StartBatch(&target_, &jobs_, std::move(options));
    target_.RunUntilBatchFinished();
    worker.join();
  }

  std::string Book(const std::string& source) {
    return home_.OutputFolder() + "/" + source + ".epub";
  }

  TempHome home_;
  JobArray jobs_;
  RecordingTarget target_{&jobs_};
  std::map<std::size_t, Script> scripts_;  // by the order in which makers are created
  std::vector<std::string> sources_;
  std::vector<int32_t> formats_;
};

using N = RecordedNotification;

TEST_F(RunnerTest, ThreeReadyJobsGiveTheFullSequence) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}, {"c.pdf", Ready}});
  scripts_[1] = Script{E_FAIL, {}, false, false};
  scripts_[2] = Script{S_OK, {50, 100}, true, false};
  RunBatch();
  // Fields are code, wParam, a third value and text: started and finished carry the job index in
  // wParam and finished its HRESULT third, while output carries the index third with wParam 0.
  std::vector<N> expected = {
      {WM_JOB_STARTED, 0, 0, {}},           {WM_JOB_OUTPUT, 0, 0, Book("a.pdf")},
      {WM_JOB_FINISHED, 0, S_OK, {}},       {WM_JOB_STARTED, 1, 0, {}},
      {WM_JOB_FINISHED, 1, E_FAIL, {}},     {WM_JOB_STARTED, 2, 0, {}},
      {WM_JOB_OUTPUT, 0, 2, Book("c.pdf")}, {WM_JOB_FINISHED, 2, S_OK, {}},
      {WM_BATCH_FINISHED, 0, 0, {}},
  };
  std::vector<N> actual = target_.WithoutProgress();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << i << ": " << DescribeNotification(actual[i]);

  // Progress is posted with the job index and arrives before the posted end of the batch.
  std::vector<N> progress;
  for (const N& n : target_.notifications)
    if (n.code == WM_JOB_PROGRESS) progress.push_back(n);
  EXPECT_EQ(progress,
            (std::vector<N>{{WM_JOB_PROGRESS, 2, 50, {}}, {WM_JOB_PROGRESS, 2, 100, {}}}));
  EXPECT_EQ(target_.notifications.back().code, static_cast<uint32_t>(WM_BATCH_FINISHED));

  EXPECT_EQ(sources_, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_EQ(jobs_.At(0).status, Succeeded);
  EXPECT_EQ(jobs_.At(1).status, Failed);
  EXPECT_EQ(jobs_.At(2).outputPath, Book("c.pdf"));
}

TEST_F(RunnerTest, OnlyReadyJobsAreConverted) {
  AddJobs({{"done.pdf", Succeeded},
           {"bad.pdf", Failed},
           {"todo.pdf", Ready},
           {"busy.pdf", Converting}});
  RunBatch();
  EXPECT_EQ(sources_, std::vector<std::string>{"todo.pdf"});
  std::vector<N> actual = target_.WithoutProgress();
  // The index is the job's place in the array, 2, not its place in the batch; the four
  // notifications are started, output, finished and batch finished.
  ASSERT_EQ(actual.size(), 4u);
  EXPECT_EQ(actual[0], (N{WM_JOB_STARTED, 2, 0, {}}));
  EXPECT_EQ(actual[3], (N{WM_BATCH_FINISHED, 0, 0, {}}));
}

// With no job to run, whether the array is empty or holds only finished ones, the batch posts just
// its end.
TEST_F(RunnerTest, EmptyBatchOnlyFinishes) {
  RunBatch();
  EXPECT_EQ(target_.notifications, (std::vector<N>{{WM_BATCH_FINISHED, 0, 0, {}}}));
  AddJobs({{"done.pdf", Succeeded}});
  target_.notifications.clear();
  RunBatch();
  EXPECT_EQ(target_.notifications, (std::vector<N>{{WM_BATCH_FINISHED, 0, 0, {}}}));
  EXPECT_TRUE(formats_.empty());  // no maker was made
}

TEST_F(RunnerTest, StopDuringAJobPutsItBackAndEndsTheBatch) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}, {"c.pdf", Ready}});
  // The second maker sets the stop flag and returns E_ABORT, so b.pdf is finished, stopped and put
  // back to Ready, c.pdf never starts, and the batch end carries 1.
  scripts_[1] = Script{E_ABORT, {}, false, true};
  g_stopFlag = 1;  // left over from an earlier batch: the runner clears it
  RunBatch();
  std::vector<N> actual = target_.WithoutProgress();
  std::vector<N> tail(actual.end() - 4, actual.end());
  EXPECT_EQ(tail, (std::vector<N>{{WM_JOB_STARTED, 1, 0, {}},
                                  {WM_JOB_FINISHED, 1, E_ABORT, {}},
                                  {WM_JOB_STOPPED, 1, 0, {}},
                                  {WM_BATCH_FINISHED, 1, 0, {}}}));
  EXPECT_EQ(jobs_.At(0).status, Succeeded);
  EXPECT_EQ(jobs_.At(1).status, Ready);
  EXPECT_EQ(jobs_.At(2).status, Ready);
  EXPECT_EQ(sources_.size(), 2u);

  // The next batch converts the stopped job and the one after it.
  target_.notifications.clear();
  // With the scripts cleared every maker succeeds; sources keep the first batch's two entries,
  // then b.pdf and c.pdf are added.
  scripts_.clear();
  RunBatch();
  EXPECT_EQ(sources_, (std::vector<std::string>{"a.pdf", "b.pdf", "b.pdf", "c.pdf"}));
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 0, 0, {}}));
}

TEST_F(RunnerTest, StopAfterTheLastConvertIsNotSeenByThisBatch) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
  // The stop is set while job 1's finished notification is handled, after the last Convert, so the
  // batch ends normally with 0.
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_FINISHED && n.wParam == 1) g_stopFlag = 1;
  };
  RunBatch();
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 0, 0, {}}));
  EXPECT_EQ(jobs_.At(1).status, Succeeded);
  EXPECT_EQ(g_stopFlag.load(), 1);  // stays set until the next batch clears it
  // The global is reset here so what runs next does not start with it set.
  g_stopFlag = 0;
}

TEST_F(RunnerTest, StopWhileTheBookIsFinishedStillReportsIt) {
  // A maker already past extraction finishes its book; the runner then sees the stop.
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
  // Job 0 both reports its book and sets the stop flag; the runner posts output and finished, then
  // stops the job: it returns to Ready yet keeps its output path, and b.pdf never runs.
  scripts_[0] = Script{S_OK, {}, true, true};
  RunBatch();
  std::vector<N> actual = target_.WithoutProgress();
  EXPECT_EQ(actual, (std::vector<N>{{WM_JOB_STARTED, 0, 0, {}},
                                    {WM_JOB_OUTPUT, 0, 0, Book("a.pdf")},
                                    {WM_JOB_FINISHED, 0, S_OK, {}},
                                    {WM_JOB_STOPPED, 0, 0, {}},
                                    {WM_BATCH_FINISHED, 1, 0, {}}}));
  EXPECT_EQ(jobs_.At(0).status, Ready);
  EXPECT_EQ(jobs_.At(0).outputPath, Book("a.pdf"));
}

TEST_F(RunnerTest, JobsAppendedDuringABatchWaitForTheNext) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
  const ConversionJob* first = &jobs_.At(0);
  // A thousand appends while job 0 runs; the batch still converts only the two jobs it started
  // with.
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_STARTED && n.wParam == 0)
      for (int i = 0; i < 1000; ++i)
        jobs_.Append(ConversionJob{"new" + std::to_string(i) + ".pdf", Ready, {}});
  };
  RunBatch();
  EXPECT_EQ(sources_, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(&jobs_.At(0), first);  // appending moved no job
  EXPECT_EQ(jobs_.Count(), 1002u);
  EXPECT_EQ(jobs_.At(2).status, Ready);
}

TEST_F(RunnerTest, EachJobGetsTheMakerOfTheSettingsSavedBeforeIt) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}, {"c.pdf", Ready}});
  // Settings saved while a job's finished notification is handled reach the next job's maker, so
  // formats go 0 (the default), 1, then 0 again.
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_FINISHED && n.wParam == 0)
      SaveAppSettings(AppSettings{1, 0, home_.Path()});
    if (n.code == WM_JOB_FINISHED && n.wParam == 1)
      SaveAppSettings(AppSettings{0, 1, home_.Path()});
  };
  RunBatch();
  EXPECT_EQ(formats_, (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(RunnerTest, CoresLeftOverByTheOtherJobsGoToTheLastJobsPages) {
  // One job at a time on four cores: a job gets the cores divided among the jobs still to go.
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}, {"c.pdf", Ready}, {"d.pdf", Ready}});
  std::vector<int32_t> workers;
  BatchOptions options{[&](const ConversionSettings& s) {
    workers.push_back(s.pageWorkers);
    return std::make_unique<ScriptedMaker>(Script{}, &sources_);
  }};
  options.cores = 4;
  RunBatch(std::move(options));
  // Page workers are cores divided by the jobs left including this one, in whole numbers: 4/4 = 1,
  // 4/3 = 1, 4/2 = 2, 4/1 = 4.
  EXPECT_EQ(workers, (std::vector<int32_t>{1, 1, 2, 4}));
}

TEST_F(RunnerTest, FactoryWithoutAMakerFailsTheJob) {
  AddJobs({{"a.pdf", Ready}});
  // A factory returning an empty pointer fails the job, and the batch still ends, so
  // RunUntilBatchFinished returns.
  std::thread worker = CConvertPDF::StartBatch(&target_, &jobs_, [](const ConversionSettings&) {
    return std::unique_ptr<IEBookConverter>();
  });
  target_.RunUntilBatchFinished();
  worker.join();
  EXPECT_EQ(jobs_.At(0).status, Failed);
}

// What a maker saw of its job's settings: asked at its start and again after the owner had
// handled a notification of the job.
struct SeenSettings {
  ConversionSettings first, second;
  std::string folder;
  bool folderExisted = false;
};

class SettingsProbe final : public IEBookConverter {
 public:
  explicit SettingsProbe(std::vector<SeenSettings>* seen) : seen_(seen) {}
  // Settings are read on both sides of ReportPageCount, whose WM_JOB_PAGES notification is when
  // the owner changes the store in the snapshot test.
  HRESULT Convert(IEBookConverterCallback* job) override {
    SeenSettings seen;
    job->GetSettings(seen.first);
    job->ReportPageCount(3);  // the owner may change the store while handling this
    job->GetSettings(seen.second);
    job->GetOutputFolder(seen.folder);
    seen.folderExisted = std::filesystem::is_directory(seen.folder);
    seen_->push_back(seen);
    return S_OK;
  }
  int32_t IsCancelled() override { return g_stopFlag.load(); }

 private:
  std::vector<SeenSettings>* seen_;
};

TEST_F(RunnerTest, EachJobWorksWithOneSnapshotOfTheStoredSettingsAndItsPassword) {
  const std::string chosen = home_.Path() + "/Chosen books";
  std::filesystem::create_directories(chosen);
  ASSERT_TRUE(SaveAppSettings(AppSettings{1, 0, chosen, kLayoutAsPrinted}));
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
  // The password belongs to job 1 only, so job 0's settings carry an empty one.
  jobs_.At(1).password = "secret";
  // While job 0 runs the store changes: job 0 keeps what it started with, job 1 gets the change.
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_PAGES && n.wParam == 0)
      SaveAppSettings(AppSettings{0, 1, home_.Path(), kLayoutReflowed});
  };
  std::vector<SeenSettings> seen;
  RunBatch(BatchOptions{
      [&](const ConversionSettings&) { return std::make_unique<SettingsProbe>(&seen); }});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first.outputFormat, 1);
  EXPECT_EQ(seen[0].first.conversionMode, 0);
  EXPECT_EQ(seen[0].first.layout, kLayoutAsPrinted);
  EXPECT_EQ(seen[0].first.password, "");
  EXPECT_EQ(seen[0].second.outputFormat, 1);
  EXPECT_EQ(seen[0].second.layout, kLayoutAsPrinted);
  EXPECT_EQ(seen[0].folder, chosen);  // the chosen output folder, not the default one
  EXPECT_EQ(seen[1].first.outputFormat, 0);
  EXPECT_EQ(seen[1].first.conversionMode, 1);
  EXPECT_EQ(seen[1].first.layout, kLayoutReflowed);
  EXPECT_EQ(seen[1].first.password, "secret");
  EXPECT_EQ(seen[1].first.compilerSValue, 0);  // the compiler always gets "-s0"
  EXPECT_EQ(seen[1].first.compilerNomin, 0);
  EXPECT_EQ(seen[1].folder, home_.Path());
  // The page count reported through the callback is stored on the job record.
  EXPECT_EQ(jobs_.At(0).pages, 3);
  // Nothing made the documents folder: neither reading the settings nor the jobs.
  EXPECT_FALSE(std::filesystem::exists(home_.Documents()));
}

TEST_F(RunnerTest, TheFrontEndsChoicesOverrideTheStoreAndAMissingFolderFallsBack) {
  ASSERT_TRUE(SaveAppSettings(AppSettings{1, 0, home_.Path() + "/gone", kLayoutAsPrinted}));
  AddJobs({{"a.pdf", Ready}});
  std::vector<SeenSettings> seen;
  auto probes = [&](const ConversionSettings&) { return std::make_unique<SettingsProbe>(&seen); };
  // A stored folder that no longer exists: the default folder, made for the job.
  RunBatch(BatchOptions{probes});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].folder, home_.OutputFolder());
  EXPECT_TRUE(seen[0].folderExisted);
  EXPECT_FALSE(std::filesystem::exists(home_.Path() + "/gone"));

  // Requeuing the finished job lets the next batch convert it again, this time with every choice
  // overridden.
  RequeueJob(jobs_, 0);
  BatchOptions options{probes};
  options.overrides.outputFormat = 0;
  options.overrides.layout = kLayoutReflowed;
  options.overrides.conversionMode = 1;
  options.overrides.outputFolder = home_.Path() + "/new/books";
  RunBatch(options);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first.outputFormat, 0);
  EXPECT_EQ(seen[1].first.layout, kLayoutReflowed);
  EXPECT_EQ(seen[1].first.conversionMode, 1);
  EXPECT_EQ(seen[1].folder, home_.Path() + "/new/books");
  EXPECT_TRUE(seen[1].folderExisted);            // made with its parents
  EXPECT_EQ(LoadAppSettings().outputFormat, 1);  // the store keeps its values
}

TEST_F(RunnerTest, AnOutputFolderThatCannotBeWrittenFailsTheJobBeforeItsMakerRuns) {
  WriteFile(home_.Path() + "/a-file", "in the way");
  struct Case {
    std::string folder;
    std::string detailPart;
  };
  // A path below a regular file cannot become a folder.
  std::vector<Case> cases = {{home_.Path() + "/a-file/books", "a-file/books"}};
  // A folder that exists but takes no file. Permission bits do not stop an administrator, whom
  // a folder of the kernel's process view refuses all the same.
  const std::string readOnly = home_.Path() + "/read-only";
  std::filesystem::create_directories(readOnly);
  std::filesystem::permissions(
      readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  cases.push_back({::geteuid() == 0 ? std::string("/proc/self") : readOnly,
                   ::geteuid() == 0 ? "/proc/self" : "read-only"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case starts from a fresh single job and an empty notification list.
    jobs_.Clear();
    target_.notifications.clear();
    AddJobs({{"a.pdf", Ready}});
    bool makerMade = false;
    BatchOptions options{[&](const ConversionSettings&) {
      makerMade = true;
      return std::make_unique<ScriptedMaker>(Script{}, &sources_);
    }};
    options.overrides.outputFolder = c.folder;
    RunBatch(options);
    // The factory is never called: the folder is checked first and the job fails with its own
    // result and a detail naming the folder.
    EXPECT_FALSE(makerMade);
    EXPECT_EQ(jobs_.At(0).status, Failed);
    EXPECT_EQ(jobs_.At(0).result, E_OUTPUT_FOLDER_NOT_WRITABLE);
    EXPECT_NE(jobs_.At(0).detail.find(c.detailPart), std::string::npos) << jobs_.At(0).detail;
    EXPECT_FALSE(std::filesystem::exists(home_.OutputFolder()));  // nothing went elsewhere
  }
  // Write permission comes back before listing; the error_code overload yields no entries instead
  // of throwing if listing fails, and any entry found means a check left a file behind.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(readOnly, ec))
    ADD_FAILURE() << "left in the folder: " << entry.path();
}

TEST_F(RunnerTest, AnOutputFolderInTheDataFolderIsRefusedBeforeItIsMade) {
  AddJobs({{"a.pdf", Ready}});
  BatchOptions options{[&](const ConversionSettings&) {
    return std::make_unique<ScriptedMaker>(Script{}, &sources_);
  }};
  // A folder that does not exist yet is still refused when it lies under the maker's data folder,
  // and it is not created.
  options.overrides.outputFolder = home_.MakerFolder() + "/books";
  RunBatch(options);
  EXPECT_EQ(jobs_.At(0).result, E_OUTPUT_IN_DATA_FOLDER);
  EXPECT_TRUE(sources_.empty());
  EXPECT_FALSE(std::filesystem::exists(home_.MakerFolder() + "/books"));
}

// Makers that wait at a gate until the test opens it, counting how many wait at once.
class GatedMakers {
 public:
  // Each maker gets the job's password and the result it returns once the gate opens.
  BookMakerFactory Factory(HRESULT result = S_OK) {
    return [this, result](const ConversionSettings& settings) {
      return std::make_unique<Maker>(this, result, settings.password);
    };
  }
  // Waits until `count` makers are inside Convert at once.
  bool WaitForInside(int count) {
    std::unique_lock lock(mutex_);
    // The wait gives up after 20 seconds and returns false, so a runner that never reaches count
    // lets the test fail instead of hanging.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int MostInside() {
    std::lock_guard lock(mutex_);
    return mostInside_;
  }
  std::vector<std::string> Passwords() {
    std::lock_guard lock(mutex_);
    return passwords_;
  }

 private:
  class Maker final : public IEBookConverter {
   public:
    Maker(GatedMakers* gate, HRESULT result, std::string password)
        : gate_(gate), result_(result), password_(std::move(password)) {}
    HRESULT Convert(IEBookConverterCallback*) override {
      std::unique_lock lock(gate_->mutex_);
      gate_->passwords_.push_back(password_);
      // Entering, each maker counts itself in and raises the most seen at once, all under the lock
      // shared with the test's calls.
      gate_->mostInside_ = std::max(gate_->mostInside_, ++gate_->inside_);
      gate_->changed_.notify_all();
      // The predicate is rechecked only on a notification, so setting g_stopFlag alone wakes no
      // maker; Open's notify_all does.
      gate_->changed_.wait(lock, [&] { return gate_->open_ || g_stopFlag.load() != 0; });
      --gate_->inside_;
      // A set stop flag wins over the scripted result, so a stopped maker returns E_ABORT even
      // after the gate opens.
      return g_stopFlag.load() != 0 ? E_ABORT : result_;
    }
    int32_t IsCancelled() override { return g_stopFlag.load(); }

   private:
    GatedMakers* gate_;
    HRESULT result_;
    std::string password_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int inside_ = 0;
  int mostInside_ = 0;
  std::vector<std::string> passwords_;
};

TEST_F(RunnerTest, ParallelJobsRunSideBySideUpToTheLimit) {
  for (int i = 0; i < 7; ++i) jobs_.Append(ConversionJob{"f" + std::to_string(i) + ".pdf"});
  GatedMakers gate;
  BatchOptions options{gate.Factory()};
  options.parallel = 3;
  std::thread worker = CConvertPDF::StartBatch(&target_, &jobs_, std::move(options));
  // Three makers inside at once: the jobs really run side by side.
  std::thread opener([&] {
    if (gate.WaitForInside(3)) gate.Open();
  });
  target_.RunUntilBatchFinished();
  worker.join();
  opener.join();
  // Seven jobs with a limit of three: three waiting together proves overlap, and never more than
  // three proves the limit.
  EXPECT_EQ(gate.MostInside(), 3);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(jobs_.At(i).status, Succeeded) << i;
  // Every job's notifications: started before finished, each exactly once.
  std::map<uintptr_t, std::vector<uint32_t>> perJob;
  for (const N& n : target_.WithoutProgress())
    if (n.code != WM_BATCH_FINISHED) perJob[n.wParam].push_back(n.code);
  ASSERT_EQ(perJob.size(), 7u);
  for (const auto& [job, codes] : perJob)
    EXPECT_EQ(codes, (std::vector<uint32_t>{WM_JOB_STARTED, WM_JOB_FINISHED})) << job;
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 0, 0, {}}));
}

TEST_F(RunnerTest, StopEndsEveryRunningJobAndStartsNoOther) {
  for (int i = 0; i < 5; ++i) jobs_.Append(ConversionJob{"f" + std::to_string(i) + ".pdf"});
  GatedMakers gate;
  BatchOptions options{gate.Factory()};
  options.parallel = 2;
  std::thread worker = CConvertPDF::StartBatch(&target_, &jobs_, std::move(options));
  std::thread stopper([&] {
    // Stop is set once both running makers wait, then Open wakes them; they return E_ABORT and no
    // third job starts.
    if (gate.WaitForInside(2)) g_stopFlag = 1;
    gate.Open();
  });
  target_.RunUntilBatchFinished();
  worker.join();
  stopper.join();
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 1, 0, {}}));
  int stopped = 0;
  for (const N& n : target_.notifications) stopped += n.code == WM_JOB_STOPPED;
  EXPECT_EQ(stopped, 2);
  // Stopped jobs and never-started ones alike end the batch as Ready.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(jobs_.At(i).status, Ready) << i;
  EXPECT_EQ(gate.Passwords().size(), 2u);  // only two makers ever ran
  g_stopFlag = 0;
}

TEST_F(RunnerTest, AJobGivenAPasswordDuringTheBatchIsConvertedAgainInIt) {
  AddJobs({{"locked.pdf", Ready}, {"other.pdf", Ready}});
  std::vector<std::string> passwords;
  std::mutex mutex;
  // The result follows the password: none asks for one, "right" succeeds and any other is wrong;
  // only a success reports a book.
  auto makers = [&](const ConversionSettings& settings) {
    std::lock_guard lock(mutex);
    passwords.push_back(settings.password);
    const HRESULT result = settings.password == "right" ? S_OK
                           : settings.password.empty()  ? E_PDF_PASSWORD_NEEDED
                                                        : E_PDF_WRONG_PASSWORD;
    Script script{result, {}, result == S_OK, false};
    return std::make_unique<ScriptedMaker>(script, &sources_);
  };
  // The owner answers at once: first wrongly, then rightly.
  int asked = 0;
  target_.onNotification = [&](const N& n) {
    // Only job 0's finished notification while it waits for a password is answered; after its
    // success the hook does nothing.
    if (n.code != WM_JOB_FINISHED || n.wParam != 0 || jobs_.At(0).status != PasswordNeeded) return;
    EXPECT_EQ(jobs_.At(0).result, asked == 0 ? E_PDF_PASSWORD_NEEDED : E_PDF_WRONG_PASSWORD);
    // The first answer is wrong, the second right; each supplied password sends job 0 back into
    // this batch.
    SupplyPassword(jobs_, 0, ++asked == 1 ? "wrong" : "right");
  };
  RunBatch(BatchOptions{makers});
  // The job asked for again goes before the ones still waiting.
  EXPECT_EQ(passwords, (std::vector<std::string>{"", "wrong", "right", ""}));
  // Nobody answers job 1, so it stays waiting for a password.
  EXPECT_EQ(jobs_.At(1).status, PasswordNeeded);
  EXPECT_EQ(jobs_.At(0).status, Succeeded);
  EXPECT_EQ(jobs_.At(0).password, "right");
  EXPECT_EQ(asked, 2);

  // A password given after the batch ended: a batch of the requeued jobs alone.
  jobs_.Append(ConversionJob{"late.pdf"});
  // The late job is put in the password state directly, then given its password after the batch
  // has ended.
  jobs_.At(2).status = PasswordNeeded;
  SupplyPassword(jobs_, 2, "right");
  BatchOptions requeued{makers};
  // requeuedOnly limits the batch to requeued jobs, so the job appended after it stays Ready.
  requeued.requeuedOnly = true;
  // The hook is cleared so it does not answer again.
  target_.onNotification = {};
  jobs_.Append(ConversionJob{"added-since.pdf"});
  RunBatch(requeued);
  EXPECT_EQ(jobs_.At(2).status, Succeeded);
  EXPECT_EQ(jobs_.At(3).status, Ready);  // not asked for
}

TEST_F(RunnerTest, AJobLeftReadyByItsOwnerIsNotConvertedAgainAndAgain) {
  AddJobs({{"a.pdf", Ready}});
  RecordingTarget careless;  // applies no record changes: the job stays Ready throughout
  std::thread worker =
      CConvertPDF::StartBatch(&careless, &jobs_, [this](const ConversionSettings&) {
        return std::make_unique<ScriptedMaker>(Script{}, &sources_);
      });
  careless.RunUntilBatchFinished();
  worker.join();
  // The runner does not depend on the target changing the job's status to know it was converted:
  // the job runs once.
  EXPECT_EQ(sources_.size(), 1u);
}

}  // namespace
