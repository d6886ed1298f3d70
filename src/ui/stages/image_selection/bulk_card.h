#pragma once
// What the grid shows instead of thumbnails while the catalogue is in bulk
// mode: how many products were found, where from, and that the photos are
// loaded later by the preview and the output.
#include <QFrame>
#include <QLabel>

#include "core/input/image_intake.h"

namespace mirvalto {

class BulkCard : public QFrame {
    Q_OBJECT
public:
    BulkCard(QWidget* parent, const BulkCardTexts& texts);

    QLabel* title_label = nullptr;
    QLabel* count_label = nullptr;
    QLabel* detail_label = nullptr;
};

}  // namespace mirvalto
