#include "app/ui/dialogs/message_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace veskar::ui {

QHBoxLayout* build_message_dialog(QDialog& dialog, const QString& title, const QString& heading,
                                  const QString& detail) {
    dialog.setObjectName(QStringLiteral("confirmDialog"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setMinimumWidth(520);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(16);
    auto* heading_label = new QLabel(heading, &dialog);
    heading_label->setObjectName(QStringLiteral("confirmHeading"));
    heading_label->setWordWrap(true);
    auto* detail_label = new QLabel(detail, &dialog);
    detail_label->setObjectName(QStringLiteral("confirmDetail"));
    detail_label->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addWidget(heading_label);
    layout->addWidget(detail_label);
    layout->addLayout(row);
    return row;
}

}  // namespace veskar::ui
