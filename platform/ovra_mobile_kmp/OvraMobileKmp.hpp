// Everything a user of the core includes.
#pragma once

#include "platform/ovra_mobile_kmp/Account.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Enums.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"
#include "platform/ovra_mobile_kmp/PreferenceManager.hpp"
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"
