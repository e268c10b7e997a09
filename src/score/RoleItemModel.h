// A list model with a fixed role table, on which the statistics, practice and exercise outcome
// models are built.
// The owner fills it row by row and emits lengthChanged() after refilling it.
#pragma once

#include <QHash>
#include <QMap>
#include <QStandardItemModel>
#include <QVariant>
#include <QVariantMap>

class RoleItemModel : public QStandardItemModel {
    Q_OBJECT
    Q_PROPERTY(int length READ length NOTIFY lengthChanged)
public:
    explicit RoleItemModel(const QHash<int, QByteArray>& roles = QHash<int, QByteArray>(), QObject* parent = nullptr);

    QHash<int, QByteArray> roleNames() const override { return m_roles; }
    int length() const { return rowCount(); }

    // One map entry per role of the table: role name → data of `row` (column 0) for that role;
    // invalid values past the end.
    Q_INVOKABLE QVariantMap get(int row) const;

    // Appends one row holding `values` (role → value); roles without a value stay unset.
    void appendValues(const QMap<int, QVariant>& values);

signals:
    void lengthChanged();

private:
    QHash<int, QByteArray> m_roles;
};
