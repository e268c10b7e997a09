/*
 * Wraps QStandardItemModel with a fixed role table that names the roles for views, reads a row
 * back as a map keyed by role name, and appends single-item rows built from role/value maps.
 */
#include "score/RoleItemModel.h"

#include <QStandardItem>

RoleItemModel::RoleItemModel(const QHash<int, QByteArray>& roles, QObject* parent)
    : QStandardItemModel(parent), m_roles(roles)
{
    setItemRoleNames(roles);
}

QVariantMap RoleItemModel::get(int row) const
{
    QVariantMap map;
    const QModelIndex idx = index(row, 0);
    for (auto it = m_roles.cbegin(); it != m_roles.cend(); ++it)
        map.insert(QString::fromUtf8(it.value()), idx.isValid() ? data(idx, it.key()) : QVariant());
    return map;
}

void RoleItemModel::appendValues(const QMap<int, QVariant>& values)
{
    auto* item = new QStandardItem;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        item->setData(it.value(), it.key());
    appendRow(item);
}
