#pragma once
// Small pieces the step-4 editing panels build their sections from.
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace mirvalto {

// The section container's column, made when the container has none.
QVBoxLayout* section_column(QWidget* container);

// A right-aligned, wrapping label in the UI font; `color` empty: the theme's text colour.
QLabel* panel_label(QWidget* parent, const QString& text, int size, bool bold = false, const QString& color = QString());

}  // namespace mirvalto
