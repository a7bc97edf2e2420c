// The track caption of the main window: one line, whatever its length. A
// caption too long for the label is shown with its middle left out ("…"), and
// its whole text leads the label's tooltip. text() is always the whole text.
#pragma once

#include <QLabel>

class CaptionLabel : public QLabel {
public:
    using QLabel::QLabel;

    // What the label shows of `text` in `width` pixels with `metrics`.
    static QString ShownText(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool Elided() const;
};
