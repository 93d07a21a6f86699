#pragma once
// The cloud service's logo, and the 150 by 150 button that stands in for
// cloud content while nobody is logged in: the logo above "LOGIN".
#include <QAbstractButton>
#include <QPixmap>

namespace dravik::ui {

// The logo picture from the resource folder (an empty pixmap when it is missing).
QPixmap vantor_logo();

class IconLoginButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int SIZE = 150;
    explicit IconLoginButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {SIZE, SIZE}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap logo_;
};

}  // namespace dravik::ui
