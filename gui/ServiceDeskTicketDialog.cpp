/*
 * Builds the ticket window: subject, department and priority, a details box with a character
 * count, and a device-data check box. Every subject edit runs updateState(), while details edits
 * first pass through limitDetails(), which cuts text beyond the details limit and then also calls
 * updateState(), so the count and the Send button follow both fields. The two integer parameters
 * set the subject and details limits, a value of zero or less meaning no limit. After a Send,
 * reportFinished() emits sigFinished first and clears the texts afterwards.
 */
#include "gui/ServiceDeskTicketDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
constexpr int kDetailsWidth = 440;
constexpr int kDetailsHeight = 180;
// QLineEdit's own upper bound, used when no limit is given.
constexpr int kLineEditMaximum = 32767;

// Selects the item matching the text exactly; with no match, the current selection is left as it
// was.
void setCurrentText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

// Keeps the selected text across a new list that still contains it; otherwise the box falls back
// to its first item, or to none when the list is empty.
void replaceItems(QComboBox* box, const QStringList& items)
{
    const QString current = box->currentText();
    box->clear();
    box->addItems(items);
    setCurrentText(box, current);
}

// Cuts `text` to at most `limit` UTF-16 units without splitting a surrogate pair.
QString truncated(const QString& text, int limit)
{
    int length = limit;
    // Steps back only when the text is actually cut and the last kept unit opens a pair; e.g. "ab"
    // plus one emoji (four units) with limit 3 keeps "ab". Callers pass only positive limits.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}
} // namespace

ServiceDeskTicketDialog::ServiceDeskTicketDialog(float scale)
{
    qRegisterMetaType<IServiceDeskTicketDialog*>("IServiceDeskTicketDialog*");
    qRegisterMetaType<IServiceDeskTicketDialog::TEvent>("IServiceDeskTicketDialog::TEvent");

    setObjectName(QStringLiteral("serviceDeskTicketDialog"));
    setWindowTitle(tr("Submit ticket"));

    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_departments = new QComboBox(this);
    m_departments->setObjectName(QStringLiteral("departments"));
    m_priorities = new QComboBox(this);
    m_priorities->setObjectName(QStringLiteral("priorities"));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Subject:"), m_subject);
    form->addRow(tr("Department:"), m_departments);
    form->addRow(tr("Priority:"), m_priorities);

    auto* detailsLabel = new QLabel(tr("Issue details:"), this);
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("issueDetails"));
    // Tab moves to the next field instead of typing a tab character.
    m_details->setTabChangesFocus(true);
    detailsLabel->setBuddy(m_details);
    m_detailsCount = new QLabel(this);
    m_detailsCount->setObjectName(QStringLiteral("issueDetailsCount"));
    m_detailsCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Greyed: a hint, not a field.
    m_detailsCount->setEnabled(false);

    m_includeDeviceData = new QCheckBox(tr("Send details of this device with the ticket"), this);
    m_includeDeviceData->setObjectName(QStringLiteral("includeDeviceData"));

    auto* below = new QHBoxLayout;
    below->addWidget(m_includeDeviceData);
    below->addStretch(1);
    below->addWidget(m_detailsCount);

    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // Checked again here so that a ticket with a blank subject or blank details is not sent, even
    // if accepted is emitted.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_send->isEnabled()) {
            done(IServiceDeskTicketDialog::Send);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IServiceDeskTicketDialog::Cancelled); });

    auto* details = new QVBoxLayout;
    details->setSpacing(4);
    details->addWidget(detailsLabel);
    details->addWidget(m_details, 1);

    m_layout = new QVBoxLayout(this);
    m_layout->addLayout(form);
    m_layout->addLayout(details, 1);
    m_layout->addLayout(below);
    m_layout->addWidget(buttons);

    connect(m_subject, &QLineEdit::textChanged, this, &ServiceDeskTicketDialog::updateState);
    connect(m_details, &QPlainTextEdit::textChanged, this, &ServiceDeskTicketDialog::limitDetails);

    // Send starts disabled, and the count reads 0 characters.
    updateState();
    setScale(scale);
}

void ServiceDeskTicketDialog::show()
{
    showDialog();
    m_subject->setFocus();
}

void ServiceDeskTicketDialog::hide()
{
    QDialog::hide();
}

QString ServiceDeskTicketDialog::subject() const
{
    return m_subject->text();
}

void ServiceDeskTicketDialog::setSubject(const QString& subject)
{
    // With a limit set, the text is cut here, before the line edit's own maximum length could
    // split a surrogate pair.
    m_subject->setText(m_subjectLimit > 0 ? truncated(subject, m_subjectLimit) : subject);
}

int ServiceDeskTicketDialog::departmentIndex() const
{
    return m_departments->currentIndex();
}

QString ServiceDeskTicketDialog::departmentName() const
{
    return m_departments->currentText();
}

void ServiceDeskTicketDialog::setCurrentDepartment(const QString& name)
{
    setCurrentText(m_departments, name);
}

void ServiceDeskTicketDialog::setDepartments(const QStringList& names)
{
    replaceItems(m_departments, names);
}

int ServiceDeskTicketDialog::priorityIndex() const
{
    return m_priorities->currentIndex();
}

QString ServiceDeskTicketDialog::priorityName() const
{
    return m_priorities->currentText();
}

void ServiceDeskTicketDialog::setCurrentPriority(const QString& name)
{
    setCurrentText(m_priorities, name);
}

void ServiceDeskTicketDialog::setPriorities(const QStringList& names)
{
    replaceItems(m_priorities, names);
}

QString ServiceDeskTicketDialog::issueDetails() const
{
    return m_details->toPlainText();
}

void ServiceDeskTicketDialog::setIssueDetails(const QString& details)
{
    // setPlainText() emits textChanged, so limitDetails() also cuts details that are set from
    // outside.
    m_details->setPlainText(details);
}

bool ServiceDeskTicketDialog::includeDeviceData() const
{
    return m_includeDeviceData->isChecked();
}

void ServiceDeskTicketDialog::setIncludeDeviceData(bool include)
{
    m_includeDeviceData->setChecked(include);
}

int ServiceDeskTicketDialog::firstIntParameter() const
{
    return m_subjectLimit;
}

void ServiceDeskTicketDialog::setFirstIntParameter(int value)
{
    m_subjectLimit = value;
    // Read before setMaxLength(), which would already have cut the text.
    const QString text = m_subject->text();
    // A limit of zero or less restores the line edit's default maximum.
    m_subject->setMaxLength(value > 0 ? value : kLineEditMaximum);
    // setMaxLength() cuts by itself, but may split a surrogate pair.
    if (value > 0 && text.size() > value) {
        m_subject->setText(truncated(text, value));
    }
}

int ServiceDeskTicketDialog::secondIntParameter() const
{
    return m_detailsLimit;
}

void ServiceDeskTicketDialog::setSecondIntParameter(int value)
{
    m_detailsLimit = value;
    // A new limit applies at once to the details already typed and to the count.
    limitDetails();
}

void ServiceDeskTicketDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    m_details->setMinimumSize(scaled(kDetailsWidth), scaled(kDetailsHeight));
}

void ServiceDeskTicketDialog::reportFinished(int result)
{
    emit sigFinished(this, static_cast<IServiceDeskTicketDialog::TEvent>(result));
    // Cleared only after the signal, so its receivers can still read the subject and details; the
    // clearing then disables Send through updateState().
    if (result == IServiceDeskTicketDialog::Send) {
        m_subject->clear();
        m_details->clear();
    }
}

void ServiceDeskTicketDialog::limitDetails()
{
    const QString text = m_details->toPlainText();
    if (m_detailsLimit > 0 && text.size() > m_detailsLimit) {
        // Typing or pasting past the limit: keep what fits, cursor at its end.
        const QSignalBlocker blocker(m_details);
        m_details->setPlainText(truncated(text, m_detailsLimit));
        m_details->moveCursor(QTextCursor::End);
    }
    updateState();
}

void ServiceDeskTicketDialog::updateState()
{
    // Counts UTF-16 units, the same measure the limit uses; e.g. a limit of 500 with 12 characters
    // typed gives "12 of 500 characters".
    const int length = m_details->toPlainText().size();
    m_detailsCount->setText(m_detailsLimit > 0 ? tr("%1 of %2 characters").arg(length).arg(m_detailsLimit)
                                               : tr("%1 characters").arg(length));
    // Whitespace alone in either field keeps Send disabled.
    m_send->setEnabled(!m_subject->text().trimmed().isEmpty() && !m_details->toPlainText().trimmed().isEmpty());
}
