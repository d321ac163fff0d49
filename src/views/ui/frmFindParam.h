#pragma once

// "Find Parameter": a non-modal window that searches the views of the
// selected inverter for a text in the identifiers, names, descriptions or
// menu texts of their rows and focuses the next match. The main window
// tells it, through its context, which inverter's views there are, which
// view is shown and how to show another one.

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TMainServices;
class TSettings;
class TVisualGroup;
struct TVGroupEntry;

class TfrmFindParam : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        // The selected inverter's views in its order (master view, then the
        // filter views); empty without a selected inverter.
        std::function<QList<TVisualGroup*>()> InverterViews;
        // The view shown in the main window; nullptr for none.
        std::function<TVisualGroup*()> ActiveGroup;
        // Selects and shows the view in the main window.
        std::function<void(TVisualGroup*)> ShowView;
    };

    // `settings` keeps the check boxes (249 to 252) and the position (253,
    // 254); nullptr keeps nothing. A search that finds nothing says so
    // through `services`.
    TfrmFindParam(TContext context, TSettings* settings, TMainServices& services,
                  QWidget* parent = nullptr);
    ~TfrmFindParam() override;

    // Whether `within` contains `text`, both folded to lower case; false
    // when either is empty.
    static bool ContainsText(const QString& text, const QString& within);

    // Moves the window to the stored position (each coordinate only when it
    // lies above 0 and 50 pixels inside the screen) and shows it.
    void ShowAtStoredPosition();
    // The "Next" button.
    void btNextClick();
    // Searches one view from its focused row (the shown view) or its first
    // row; restart searches from the first row.
    void SearchView(TVisualGroup* view, bool& found, bool restart);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;

private:
    void edNameChange();
    void storeState();
    bool rowMatches(const TVGroupEntry* entry, const QString& text) const;

    TContext m_context;
    TSettings* m_settings;
    TMainServices& m_services;
    bool m_firstShow = true;
    const TVGroupEntry* m_startEntry = nullptr;
    QComboBox* m_keyWord;
    QLabel* m_searchIn;
    QCheckBox* m_name;
    QCheckBox* m_identifier;
    QCheckBox* m_valueStrings;
    QCheckBox* m_description;
    QPushButton* m_next;
    QPushButton* m_previous;
    QPushButton* m_close;
};
