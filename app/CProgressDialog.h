#pragma once

#include "app/RunProgress.h"
#include "platform/CDialog.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace ombrive {

// The modal window of a run of presses, built from the template "PROGRESS".
// The job runs on a worker thread while this window, on the user-interface
// thread, shows press k of N, the figures of the last press and the time so
// far, and stays free to repaint and move. Its owner is disabled meanwhile,
// so nothing else touches what the job works on. "Annulla" (or Escape, or
// closing the window) asks the job to stop; the window closes once the job
// has returned, never before.
class CProgressDialog : public CDialog {
  public:
    enum : int {
        idPressLine = 1200,
        idBar = 1201,
        idChangeLabel = 1202,
        idChange = 1203,
        idBeta = 1204,
        idElapsed = 1205,
    };

    using Job = std::function<void(RunProgress&)>;

    // What the window says about the run: its caption, what one step is
    // called ("Pressione", "Valutazione"), what the change figure is called,
    // and the most steps (N of "k of N").
    struct Labels {
        std::string title;
        std::string step = "Pressione";
        std::string change = "Variazione:";
    };

    CProgressDialog(CWnd* parent, Labels labels, int maxSteps, Job job);
    ~CProgressDialog() override;

    // Runs the job to its end under the window; returns once it has. What
    // the job threw (out of memory) is thrown here, on the caller's thread.
    void run();

    // "Pressione k di N".
    static std::string stepLine(const std::string& step, int done, int maxSteps);
    // The time since the start as minutes and seconds ("01:05"), with hours
    // in front from the first hour on ("1:02:05").
    static std::string elapsedText(std::chrono::steady_clock::duration elapsed);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(int id) override;

  private:
    void showFigures();
    void finish();

    Labels labels;
    int maxSteps;
    Job job;
    RunProgress progress;
    std::thread worker;
    std::atomic<bool> jobDone{false};
    std::exception_ptr failure; // written by the worker before jobDone
    std::chrono::steady_clock::time_point started;
};

} // namespace ombrive
