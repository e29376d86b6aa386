#include "core/CConvertPDF.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/AppSettings.h"
#include "core/StopFlag.h"
#include "tests/testsupport/RecordingTarget.h"
#include "tests/testsupport/TempHome.h"

namespace {

// What a scripted maker does for one job.
struct Script {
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
    if (script_.requestStop) g_stopFlag = 1;
    if (script_.reportBook) {
      std::string folder;
      job->GetOutputFolder(folder);
      job->ReportOutputFile(folder + "/" + source + ".epub");
    }
    return script_.result;
  }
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
    std::thread worker =
        CConvertPDF::StartBatch(&target_, &jobs_, [this](const ConversionSettings& s) {
          formats_.push_back(s.outputFormat);
          const std::size_t n = sources_.size();
          return std::make_unique<ScriptedMaker>(scripts_.count(n) ? scripts_[n] : Script{},
                                                 &sources_);
        });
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
  ASSERT_EQ(actual.size(), 4u);
  EXPECT_EQ(actual[0], (N{WM_JOB_STARTED, 2, 0, {}}));
  EXPECT_EQ(actual[3], (N{WM_BATCH_FINISHED, 0, 0, {}}));
}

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
  scripts_.clear();
  RunBatch();
  EXPECT_EQ(sources_, (std::vector<std::string>{"a.pdf", "b.pdf", "b.pdf", "c.pdf"}));
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 0, 0, {}}));
}

TEST_F(RunnerTest, StopAfterTheLastConvertIsNotSeenByThisBatch) {
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_FINISHED && n.wParam == 1) g_stopFlag = 1;
  };
  RunBatch();
  EXPECT_EQ(target_.notifications.back(), (N{WM_BATCH_FINISHED, 0, 0, {}}));
  EXPECT_EQ(jobs_.At(1).status, Succeeded);
  EXPECT_EQ(g_stopFlag.load(), 1);  // stays set until the next batch clears it
  g_stopFlag = 0;
}

TEST_F(RunnerTest, StopWhileTheBookIsFinishedStillReportsIt) {
  // A maker already past extraction finishes its book; the runner then sees the stop.
  AddJobs({{"a.pdf", Ready}, {"b.pdf", Ready}});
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
  target_.onNotification = [&](const N& n) {
    if (n.code == WM_JOB_FINISHED && n.wParam == 0)
      SaveAppSettings(AppSettings{1, 0, home_.Path()});
    if (n.code == WM_JOB_FINISHED && n.wParam == 1)
      SaveAppSettings(AppSettings{0, 1, home_.Path()});
  };
  RunBatch();
  EXPECT_EQ(formats_, (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(RunnerTest, GetSettingsFillsOnlyTheStoredFields) {
  SaveAppSettings(AppSettings{1, 0, home_.Path()});
  JobArray jobs;
  CConvertPDF runner(&target_, &jobs, {});
  ConversionSettings settings{9, 9, 7, 3, 9};
  EXPECT_EQ(runner.GetSettings(settings), S_OK);
  EXPECT_EQ(settings.outputFormat, 1);
  EXPECT_EQ(settings.conversionMode, 0);
  EXPECT_EQ(settings.layout, kLayoutReflowed);
  EXPECT_EQ(settings.compilerSValue, 7);
  EXPECT_EQ(settings.compilerNomin, 3);

  // The output folder is always the default one, whatever "Output Path" says.
  std::string folder;
  EXPECT_EQ(runner.GetOutputFolder(folder), S_OK);
  EXPECT_EQ(folder, home_.OutputFolder());
}

TEST_F(RunnerTest, FactoryWithoutAMakerFailsTheJob) {
  AddJobs({{"a.pdf", Ready}});
  std::thread worker = CConvertPDF::StartBatch(&target_, &jobs_, [](const ConversionSettings&) {
    return std::unique_ptr<IEBookConverter>();
  });
  target_.RunUntilBatchFinished();
  worker.join();
  EXPECT_EQ(jobs_.At(0).status, Failed);
}

}  // namespace
