#pragma once

#include "iso19139/gco/Date_PropertyType.h"
#include "iso19139/gmd/CI_DateTypeCode.h"

namespace gmd
{
// One date of a citation and what it stands for.
class c_CI_Date_Type
{
public:
    gco::c_Date_PropertyType& get_date() { return m_date; }
    const gco::c_Date_PropertyType& get_date() const { return m_date; }

    c_CI_DateTypeCode& get_dateType() { return m_dateType; }
    const c_CI_DateTypeCode& get_dateType() const { return m_dateType; }

private:
    gco::c_Date_PropertyType m_date;
    c_CI_DateTypeCode m_dateType;
};
} // namespace gmd
