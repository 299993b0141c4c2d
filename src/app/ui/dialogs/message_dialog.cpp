/*
 * Builds a modal frame of heading, detail text and button row, and runs the two-button form of it.
 * confirm_large() fills the row that build_message_dialog() hands back, then goes through
 * prompts::exec(), so an installed handler can answer in place of the user.
 */
#include "app/ui/dialogs/message_dialog.h"

#include "app/ui/dialogs/prompts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    // The row has no parent at first; addLayout() below hands it to the outer layout. The leading
    // stretch takes up the spare width and so pushes later buttons to the right.
    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addWidget(heading_label);
    layout->addWidget(detail_label);
    layout->addLayout(row);
    return row;
}

bool confirm_large(QWidget* parent, const QString& title, const QString& heading, const QString& detail,
                   const QString& accept_text) {
    QDialog dialog(parent);
    QHBoxLayout* row = build_message_dialog(dialog, title, heading, detail);
    auto* cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    auto* accept = new QPushButton(accept_text, &dialog);
    accept->setObjectName(QStringLiteral("dangerButton"));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(accept);
    // Only Accepted counts as a yes: the cancel button, Esc and closing the window all give false.
    return prompts::exec(dialog, heading + QStringLiteral("\n") + detail) == QDialog::Accepted;
}

}  // namespace veskar::ui
