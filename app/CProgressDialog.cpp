/*
 * Runs a job on a worker thread while a modal window follows it by timer. run() opens the window,
 * OnInitDialog() starts the worker, and OnTimer() shows the latest figures and closes the window
 * once jobDone is set. The two threads share progress, the atomic jobDone and failure, which run()
 * reads only after finish() has joined the worker.
 */
#include "app/CProgressDialog.h"

#include <cstdio>

namespace ombrive {

namespace {

constexpr int refreshTimer = 1;
constexpr int refreshMs = 50;

} // namespace

CProgressDialog::CProgressDialog(CWnd* parent, Labels runLabels, int steps, Job runJob)
    : CDialog("PROGRESS", parent), labels(std::move(runLabels)), maxSteps(steps),
      job(std::move(runJob)) {}

CProgressDialog::~CProgressDialog() {
    finish();
}

void CProgressDialog::run() {
    DoModal();
    // However the window went, the job has ended before the caller goes on.
    finish();
    if (failure)
        std::rethrow_exception(failure);
}

bool CProgressDialog::OnInitDialog() {
    SetWindowText(labels.title);
    SetDlgItemText(idChangeLabel, labels.change);
    if (CWnd* bar = GetDlgItem(idBar))
        bar->SetProgressRange(0, maxSteps);
    started = std::chrono::steady_clock::now();
    showFigures();
    worker = std::thread([this] {
        // Nothing may leave the worker thread but through run().
        try {
            job(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last, after failure, so that whoever sees true also sees the exception stored before
        // it.
        jobDone.store(true);
    });
    SetTimer(refreshTimer, refreshMs);
    return true;
}

void CProgressDialog::OnCancel() {
    // The job stops between two presses; the window waits for it.
    progress.requestCancel();
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->EnableWindow(false);
}

void CProgressDialog::OnTimer(int id) {
    if (id != refreshTimer)
        return;
    showFigures();
    if (jobDone.load()) {
        KillTimer(refreshTimer);
        finish();
        EndDialog(IDOK);
    }
}

void CProgressDialog::showFigures() {
    // One copy serves the whole refresh, so the press number, change and beta shown belong
    // together.
    const RunProgress::Figures figures = progress.latest();
    SetDlgItemText(idPressLine, stepLine(labels.step, figures.presses, maxSteps));
    if (CWnd* bar = GetDlgItem(idBar))
        bar->SetProgressPos(figures.presses);
    SetDlgItemText(idChange, figures.change.empty() ? "-" : figures.change);
    SetDlgItemText(idBeta, figures.beta.empty() ? "-" : figures.beta);
    SetDlgItemText(idElapsed, elapsedText(std::chrono::steady_clock::now() - started));
}

void CProgressDialog::finish() {
    // False when no worker was started or it has been joined already, which lets OnTimer(), run()
    // and the destructor each call this in turn.
    if (!worker.joinable())
        return;
    if (!jobDone.load())
        progress.requestCancel();
    worker.join();
}

std::string CProgressDialog::stepLine(const std::string& step, int done, int most) {
    return step + " " + std::to_string(done) + " di " + std::to_string(most);
}

std::string CProgressDialog::elapsedText(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Whole seconds only: 3725 gives h = 1, m = 62 % 60 = 2 and s = 5, while 65.9 seconds count as
    // 65.
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", m, s);
    return text;
}

} // namespace ombrive
