/*
 * Declares one function that reads a Record without being able to change it.
 */
#pragma once

#include "high/Panel.h"
#include "low/Record.h"

int total (const Record& record);
