/*
 * Provides a clock, a repository and a clipboard that a test scripts through public fields and
 * reads back afterwards. The repository and the clipboard note a call first, then wait at the gate
 * if one is set, then throw or answer, so a test can see a call that is still held.
 */
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "async_gate.h"
#include "core/time/clock.h"
#include "features/invitations/data/services/invitation_clipboard_service.h"
#include "features/invitations/domain/repositories/invitation_repository.h"

namespace invitation_test {

using tovan::InvitationClipboardWriteResult;
using tovan::UserInvitation;

// A clock whose "now" the test sets, also backwards.
class SettableClock final : public tovan::Clock {
 public:
  QDateTime nowUtc() const override { return now; }
  qint64 nowMicros() const override { return now.toMSecsSinceEpoch() * 1000; }
  // Derived from now like the other two readings, so setting the clock back takes this one back as
  // well.
  qint64 monotonicMs() const override { return now.toMSecsSinceEpoch(); }
  // Timers come from the system clock; moving now does not make them fire.
  std::unique_ptr<tovan::ClockTimer> createTimer(QObject* parent) override {
    return tovan::systemClock().createTimer(parent);
  }
  void advanceMs(qint64 ms) { now = now.addMSecs(ms); }
  QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

// Answers each load with the next scripted invitation, or fails where the script has none. A closed gate holds
// the answers until it opens.
class ScriptedInvitationRepository final : public tovan::InvitationRepository {
 public:
  QCoro::Task<UserInvitation> loadMyInvitation() override {
    const int index = requests++;
    // Chosen and copied before the wait, so overlapping loads get their answers by order of call,
    // whichever finishes first.
    const std::optional<UserInvitation> answer = index < answers.size() ? answers.at(index) : std::nullopt;
    if (gate) co_await gate->wait();
    if (!answer) throw std::runtime_error("load failed");
    co_return *answer;
  }
  QList<std::optional<UserInvitation>> answers;
  std::shared_ptr<tovan::testing::AsyncGate> gate;
  int requests = 0;
};

class RecordingClipboard final : public tovan::InvitationClipboardService {
 public:
  QCoro::Task<InvitationClipboardWriteResult> copyCode(QString code) override {
    copied << code;
    if (gate) co_await gate->wait();
    // throws and result are read after the gate, so a test can still set them while a copy is
    // held.
    if (throws) throw std::runtime_error("clipboard failed");
    co_return result;
  }
  QStringList copied;
  InvitationClipboardWriteResult result = InvitationClipboardWriteResult::success;
  bool throws = false;
  std::shared_ptr<tovan::testing::AsyncGate> gate;
};

inline UserInvitation demoInvitation(int used = 1, int total = 5) {
  return UserInvitation(QStringLiteral("TOVAN1"), used, total);
}

}  // namespace invitation_test
