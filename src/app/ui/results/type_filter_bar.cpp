#include "app/ui/results/type_filter_bar.h"

#include "app/ui/main_window/flow_layout.h"
#include "app/ui/results/file_types.h"
#include "app/search/result_sorting.h"
#include "app/ui/results/type_filters.h"
#include "app/ui/style/polish.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

namespace veskar::ui {

TypeFilterBar::TypeFilterBar(QSettings& settings, QWidget* parent)
    : QFrame(parent), settings_(settings), active_filter_(ALL_TYPES_FILTER),
      visible_optional_(load_visible_optional_filters(settings)) {
    setObjectName(QStringLiteral("panel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(QStringLiteral("搜索条件"), this));

    // The chips keep the width their labels need and wrap to a further line when the bar is too
    // narrow for them all.
    chip_layout_ = new FlowLayout(nullptr, 10, 6);
    layout->addLayout(chip_layout_);

    more_button_ = new QPushButton(QStringLiteral("更多格式"), this);
    more_button_->setObjectName(QStringLiteral("filterButton"));
    more_menu_ = new QMenu(more_button_);
    build_more_menu();
    layout->addWidget(more_button_);
    refresh_buttons();

    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("排序"), this));
    sort_combo_ = new QComboBox(this);
    sort_combo_->addItems(SORT_OPTIONS());
    // Connected after the items are in, so that filling the combo does not search.
    connect(sort_combo_, &QComboBox::currentTextChanged, this, &TypeFilterBar::criteria_changed);
    layout->addWidget(sort_combo_);
}

QString TypeFilterBar::sort_choice() const { return sort_combo_->currentText(); }

void TypeFilterBar::build_more_menu() {
    // Check marks first, connections after, so building the menu changes nothing.
    for (const QString& name : MANAGEABLE_TYPE_FILTERS()) {
        QAction* action = more_menu_->addAction(name);
        action->setCheckable(true);
        action->setChecked(visible_optional_.contains(name));
        optional_actions_.insert(name, action);
    }
    for (auto it = optional_actions_.cbegin(); it != optional_actions_.cend(); ++it) {
        const QString name = it.key();
        connect(it.value(), &QAction::toggled, this, [this, name](bool checked) { toggle_optional(name, checked); });
    }
    more_button_->setMenu(more_menu_);
}

void TypeFilterBar::refresh_buttons(bool reset_to_all) {
    // The chips are made anew; a keyboard user's focus goes to the new button of the same type.
    QString focused_type;
    bool focus_was_here = false;
    if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget()); focused && isAncestorOf(focused)) {
        focus_was_here = focused != more_button_;
        focused_type = focused->text();
    }
    // Deferred deletion: the clicked chip may be the one rebuilding the bar.
    while (QLayoutItem* item = chip_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // No button group: a group lets Tab stop only at its checked button, so a keyboard user could
    // not reach a type. Only one is checked anyway: the chips are made anew on each choice.
    type_buttons_.clear();

    const QStringList visible = visible_type_filters(visible_optional_);
    if (reset_to_all || !visible.contains(active_filter_)) active_filter_ = ALL_TYPES_FILTER;

    auto* all = new QPushButton(ALL_TYPES_FILTER);
    all->setObjectName(QStringLiteral("filterButton"));
    all->setCheckable(true);
    all->setFocusPolicy(Qt::StrongFocus);
    all->installEventFilter(this);
    all->setChecked(active_filter_ == ALL_TYPES_FILTER);
    type_buttons_.append(all);
    connect(all, &QPushButton::clicked, this, [this] { set_filter(ALL_TYPES_FILTER); });
    chip_layout_->addWidget(all);

    for (const QString& name : visible.mid(1)) {
        const bool active = name == active_filter_;
        auto* chip = new QFrame;
        chip->setObjectName(active ? QStringLiteral("filterChipActive") : QStringLiteral("filterChip"));
        chip->setMinimumHeight(42);
        chip->setProperty("hovered", false);
        chip->installEventFilter(this);
        auto* chip_layout = new QHBoxLayout(chip);
        chip_layout->setContentsMargins(16, 0, 8, 0);
        chip_layout->setSpacing(0);

        auto* label = new QPushButton(name, chip);
        label->setObjectName(active ? QStringLiteral("filterChipLabelActive") : QStringLiteral("filterChipLabel"));
        label->setCheckable(true);
        label->setChecked(active);
        label->setFocusPolicy(Qt::StrongFocus);
        label->installEventFilter(this);
        type_buttons_.append(label);
        connect(label, &QPushButton::clicked, this, [this, name] { set_filter(name); });

        auto* remove = new QPushButton(QStringLiteral("×"), chip);
        remove->setObjectName(active ? QStringLiteral("filterRemoveButtonActive")
                                     : QStringLiteral("filterRemoveButton"));
        remove->setToolTip(QStringLiteral("从顶部移除“%1”分类").arg(name));
        remove->setAccessibleName(QStringLiteral("移除“%1”分类").arg(name));
        remove->setFixedSize(20, 20);
        remove->installEventFilter(this);
        connect(remove, &QPushButton::clicked, this, [this, name] { remove_optional(name); });

        chip_layout->addWidget(label);
        chip_layout->addWidget(remove);
        chip_layout_->addWidget(chip);
    }
    more_button_->setText(visible.size() > 1 ? QStringLiteral("更多格式*") : QStringLiteral("更多格式"));
    if (focus_was_here) {
        QWidget* next = more_button_;  // a removed type's place
        for (QPushButton* button : std::as_const(type_buttons_))
            if (button->text() == focused_type) next = button;
        next->setFocus(Qt::TabFocusReason);
    }
}

QList<QWidget*> TypeFilterBar::tab_order() const {
    QList<QWidget*> order;
    for (int i = 0; i < chip_layout_->count(); ++i) {
        QWidget* widget = chip_layout_->itemAt(i)->widget();
        if (!widget) continue;
        if (qobject_cast<QPushButton*>(widget)) order.append(widget);  // "全部"
        else
            for (QPushButton* button : widget->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) order.append(button);
    }
    order << more_button_ << sort_combo_;
    return order;
}

void TypeFilterBar::set_filter(const QString& name) {
    active_filter_ = name;
    refresh_buttons();
    Q_EMIT criteria_changed();
}

void TypeFilterBar::reset_to_all() {
    if (active_filter_ == ALL_TYPES_FILTER) return;
    active_filter_ = ALL_TYPES_FILTER;
    refresh_buttons();
}

void TypeFilterBar::toggle_optional(const QString& name, bool checked) {
    visible_optional_ = toggled_optional_filters(visible_optional_, name, checked);
    save_visible_optional_filters(settings_, visible_optional_);
    refresh_buttons(true);
    Q_EMIT criteria_changed();
}

void TypeFilterBar::remove_optional(const QString& name) {
    // Unchecking the menu entry runs the toggle, which keeps the menu and the chips in step.
    QAction* action = optional_actions_.value(name);
    if (action && action->isChecked()) {
        action->setChecked(false);
        return;
    }
    toggle_optional(name, false);
}

bool TypeFilterBar::eventFilter(QObject* watched, QEvent* event) {
    // Enter chooses a type as Space does (a push button outside a dialog takes only Space).
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    // A chip lights up while the pointer is over it or over one of its two buttons.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        QObject* target = watched;
        if (auto* button = qobject_cast<QPushButton*>(watched); button && button->parentWidget())
            target = button->parentWidget();
        auto* chip = qobject_cast<QFrame*>(target);
        if (chip && (chip->objectName() == QLatin1String("filterChip") ||
                     chip->objectName() == QLatin1String("filterChipActive"))) {
            style::set_polished_property(chip, "hovered", event->type() == QEvent::Enter);
            chip->update();
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace veskar::ui
