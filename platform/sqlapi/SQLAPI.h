#pragma once

// The database client layer: connections, commands, parameters, fields, values and errors.
#include "sqlapi/SACommand.h"
#include "sqlapi/SAConnection.h"
#include "sqlapi/SADateTime.h"
#include "sqlapi/SAEnums.h"
#include "sqlapi/SAException.h"
#include "sqlapi/SAField.h"
#include "sqlapi/SAParam.h"
#include "sqlapi/SAPasswordMask.h"
#include "sqlapi/SAString.h"
#include "sqlapi/SAValueRead.h"
