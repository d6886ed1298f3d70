#pragma once
// Small widgets every designer panel and dialog uses alike.
#include <QLabel>
#include <QString>
#include <QWidget>

namespace mirvalto {

// A caption in the UI font on a transparent ground, in the theme's text
// colour; right-aligned (the leading edge) unless told otherwise.
QLabel* designer_label(const QString& text, QWidget* parent, int size, bool bold = false,
                       Qt::Alignment align = Qt::AlignRight);

}  // namespace mirvalto
