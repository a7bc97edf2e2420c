// The gradient background: Bands + 1 vertical strips of full height whose colours
// run from StartColour at the left edge to EndColour at the right edge.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class TzBlendPaint : public QWidget {
    Q_OBJECT

public:
    explicit TzBlendPaint(QWidget* parent = nullptr);

    // Changing a colour repaints the gradient.
    void SetColours(const QColor& start, const QColor& end);
    QColor StartColour() const { return start_; }
    QColor EndColour() const { return end_; }

    static constexpr int Bands = 99;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor start_ = Qt::yellow;
    QColor end_ = Qt::cyan;
    QImage gradient_;  // the strips for the current colours and size; null until drawn
};
