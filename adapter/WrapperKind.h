// Which plug-in wrapper hosts the adapter, as one code: the value written into the hosted effect
// record's resvd1, and what the state layouts are chosen by.
#pragma once

enum WrapperKindCode : int
{
    wrapperKindNone = 0,
    wrapperKindVst3 = 1,
    wrapperKindAax = 2,
    wrapperKindAu = 3,
    wrapperKindAuv3 = 4,
    wrapperKindStandalone = 5
};
