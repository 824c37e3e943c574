/*
 * Quitting moves through four states: running, waiting for a rename or undo batch, waiting for
 * pending database writes, and quitting. From running, requestQuit calls proceed; while waiting, a
 * repeated request only shows the batch progress or the wait sheet again; once quitting, requests
 * are ignored. proceed first waits for a batch in the window's model, resuming on its queued state
 * change or its destruction. It then waits for pending writes on a worker thread, which posts
 * finish back to this object's thread, and finish calls the quit dependency.
 */
#include "model/QuitController.h"

#include "log/AppLogger.h"
#include "model/MonitorViewModel.h"

#include <QThread>

namespace tess {

QuitController::QuitController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

QuitController::~QuitController()
{
    // The worker's lambda uses this, so the destructor joins the thread before the object's
    // members go away.
    if (m_waiter) {
        m_waiter->wait();
    }
}

void QuitController::requestQuit()
{
    switch (m_state) {
    case State::running:
        proceed();
        return;
    case State::waitingForBatch:
        if (m_deps.showBatchProgress) {
            m_deps.showBatchProgress();
        }
        return;
    case State::waitingForWrites:
        if (m_deps.showWaitSheet) {
            m_deps.showWaitSheet();
        }
        return;
    case State::quitting:
        return;
    }
}

void QuitController::proceed()
{
    MonitorViewModel* model = m_deps.windowModel ? m_deps.windowModel() : nullptr;
    if (model != nullptr && model->isRenaming()) {
        m_state = State::waitingForBatch;
        TESS_LOG_INFO("AppDelegate: Rename or undo in progress, waiting before quit…");
        m_batchModel = model;
        // Queued: the batch's last step (its result, the scan it asks for)
        // is over before the quit goes on.
        m_batchConnection = connect(model, &MonitorViewModel::renameStateChanged, this, &QuitController::onBatchStateChanged,
            Qt::QueuedConnection);
        connect(model, &QObject::destroyed, this, &QuitController::onBatchStateChanged, Qt::QueuedConnection);
        // A privileged step may wait minutes for a password: the window
        // says why the application has not quit yet.
        model->quitWhenBatchEnds();
        if (m_deps.showBatchProgress) {
            m_deps.showBatchProgress();
        }
        return;
    }
    // Unlike the optional show callbacks, pendingWrites and waitForWrites are called without a
    // null check.
    if (m_deps.pendingWrites() < 1) {
        finish();
        return;
    }
    waitForWrites();
}

void QuitController::onBatchStateChanged()
{
    if (m_state != State::waitingForBatch) {
        return;
    }
    // A model that was destroyed counts as a finished batch, as does one that is no longer
    // renaming.
    if (const MonitorViewModel* model = m_batchModel.data(); model != nullptr && model->isRenaming()) {
        return;
    }
    disconnect(m_batchConnection);
    m_batchModel.clear();
    TESS_LOG_INFO("AppDelegate: Rename or undo recorded, proceeding with quit");
    // The state goes back to running so proceed checks everything again, since another batch or
    // pending writes may still be there.
    m_state = State::running;
    proceed();
}

void QuitController::waitForWrites()
{
    m_state = State::waitingForWrites;
    TESS_LOG_INFO("AppDelegate: Pending DB writes detected, waiting before quit…");
    if (m_deps.showWaitSheet) {
        m_deps.showWaitSheet();
    }
    // The wait blocks, so it runs on its own thread; finish is invoked queued so it runs on this
    // object's thread and not on the worker.
    m_waiter.reset(QThread::create([this] {
        m_deps.waitForWrites();
        TESS_LOG_INFO("AppDelegate: Pending DB writes completed, proceeding with quit");
        QMetaObject::invokeMethod(this, &QuitController::finish, Qt::QueuedConnection);
    }));
    m_waiter->start();
}

void QuitController::finish()
{
    m_state = State::quitting;
    m_deps.quit();
}

}  // namespace tess
