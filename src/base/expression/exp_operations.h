// Every operation of the language, for the code that builds programs (the parser).
#pragma once

#include "exp_operations_arithmetic.h"
#include "exp_operations_call.h"
#include "exp_operations_logic.h"
#include "exp_operations_math.h"
#include "exp_operations_presentation.h"
#include "exp_operations_token.h"
