// The list model with a role table lives with the score facilities, below the exercises that
// publish their outcome through it.
#pragma once

#include "score/RoleItemModel.h"
