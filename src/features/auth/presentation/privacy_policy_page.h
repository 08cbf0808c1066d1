#pragma once

#include <QWidget>

class QTextBrowser;

namespace tovan {

// The privacy agreement shown from the sign-in screen: a title bar with a back button and the document.
class PrivacyPolicyPage : public QWidget {
  Q_OBJECT
 public:
  explicit PrivacyPolicyPage(QWidget* parent = nullptr);

  // The agreement as markdown.
  static QString markdown();
  QTextBrowser* document() const { return m_document; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void restyle();
  QTextBrowser* m_document;
};

}  // namespace tovan
