#pragma once

// The bar above the library: the type filter chips ("全部" and the optional types the user chose
// to show, each with a "×" that hides it again), "更多格式" with the menu of optional types, and
// the sort order. It owns which filter is active and which optional types show (kept in the
// settings); the window searches again when criteria_changed() comes.

#include <QFrame>
#include <QMap>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QLayout;
class QMenu;
class QPushButton;
class QSettings;

namespace veskar::ui {

class TypeFilterBar : public QFrame {
    Q_OBJECT
public:
    TypeFilterBar(QSettings& settings, QWidget* parent = nullptr);

    // The type filter in force ("全部", "Excel", …) and the sort order chosen.
    const QString& active_filter() const { return active_filter_; }
    QString sort_choice() const;
    // Activates a filter and reports the change.
    void set_filter(const QString& name);
    // Back to "全部" without reporting a change (the caller searches once everything is in place).
    void reset_to_all();
    // The optional types shown as chips, in filter order.
    const QStringList& visible_optional() const { return visible_optional_; }
    // Shows or hides an optional type's chip, remembered in the settings; the filter goes back
    // to "全部".
    void toggle_optional(const QString& name, bool checked);
    void remove_optional(const QString& name);
    // Builds the chips again for the current choice (back to "全部" when asked or when the active
    // filter no longer shows).
    void refresh_buttons(bool reset_to_all = false);

    // The parts tests and the layout work with.
    QLayout* chip_layout() const { return chip_layout_; }
    // "全部" and the type chips' labels as they stand.
    const QList<QPushButton*>& type_buttons() const { return type_buttons_; }
    QPushButton* more_button() const { return more_button_; }
    QAction* optional_action(const QString& name) const { return optional_actions_.value(name); }
    const QMap<QString, QAction*>& optional_actions() const { return optional_actions_; }
    QComboBox* sort_combo() const { return sort_combo_; }
    // The bar's controls in the order Tab visits them: the chips as they stand (each with its
    // "×"), "更多格式", the sort order. The chips are made anew on each choice, so the order is
    // asked for when needed rather than set once.
    QList<QWidget*> tab_order() const;

Q_SIGNALS:
    // The filter, the visible types or the sort order changed: the hits are to be found again.
    void criteria_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_more_menu();

    QSettings& settings_;
    QString active_filter_;
    QStringList visible_optional_;
    QLayout* chip_layout_ = nullptr;  // a FlowLayout: the chips wrap instead of overlapping
    QList<QPushButton*> type_buttons_;
    QPushButton* more_button_ = nullptr;
    QMenu* more_menu_ = nullptr;
    QMap<QString, QAction*> optional_actions_;
    QComboBox* sort_combo_ = nullptr;
};

}  // namespace veskar::ui
