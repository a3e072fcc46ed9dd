/*
 * Holds one Record by value, so its full definition is needed.
 */
#pragma once

#include "low/Record.h"
#include "Generated.h"

struct Panel
{
    Record shown;
};
