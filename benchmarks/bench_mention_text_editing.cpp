// One keystroke in a long draft full of mention tokens: the text model's share of typing.
#include <QtTest>

#include "features/chat/domain/composer/mention_text_editing_controller.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// About 5,000 UTF-16 units with 50 mention tokens spread through CJK text.
void fill(MentionTextEditingController& controller) {
  QString text;
  QList<ChatDraftMention> mentions;
  const QString filler = u"今天我们讨论一下新版本的发布计划以及测试安排，请大家准时参加会议。"_s.repeated(3);
  for (int i = 0; i < 50; ++i) {
    text += filler;
    text += u' ';
    const QString display = u"@成员%1"_s.arg(i);
    mentions.append(ChatDraftMention{static_cast<int>(text.size()), static_cast<int>(text.size() + display.size()),
                                     u"user"_s, u"u%1"_s.arg(i), display.mid(1), display});
    text += display + u' ';
  }
  controller.restoreDraft(mentions, text);
}

}  // namespace

class MentionTextEditingBenchmark : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void typingInTheMiddle() {
    MentionTextEditingController controller;
    fill(controller);
    QVERIFY(controller.text().size() > 4900);
    QCOMPARE(controller.tokenCount(), 50);
    const int at = static_cast<int>(controller.text().size() / 2);
    QString base = controller.text();
    bool insert = true;
    QBENCHMARK {
      // Alternately type a character and delete it again, each a full value handed over by the field.
      QString next = base;
      if (insert) next.insert(at, u'字');
      controller.setValue(TextEditingValue{next, TextSelection::collapsed(at + (insert ? 1 : 0)), {}});
      controller.consumeLastEditIntent();
      insert = !insert;
    }
    QCOMPARE(controller.tokenCount(), 50);
  }

  void typingAtTheEndWithExport() {
    MentionTextEditingController controller;
    fill(controller);
    QBENCHMARK {
      // What the draft binding does after a keystroke: the edit, then the draft mentions and the painted pieces.
      QString next = controller.text() + u'好';
      controller.setValue(TextEditingValue{next, TextSelection::collapsed(static_cast<int>(next.size())), {}});
      controller.exportDraftMentions();
      controller.buildTextSpan();
      next.chop(1);
      controller.setValue(TextEditingValue{next, TextSelection::collapsed(static_cast<int>(next.size())), {}});
    }
  }
};

QTEST_GUILESS_MAIN(MentionTextEditingBenchmark)
#include "bench_mention_text_editing.moc"
