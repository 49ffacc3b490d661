/*
****************** Copyright (c) 2010-2024 kelGUI ***************************************************
*/

//--------------------------------------------------
// 面板列表
// 2024/5/6 12:34:56，由 zembrixGUI3.50 生成
//--------------------------------------------------

#ifndef __PANEL_LIST_H
#define __PANEL_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum
{

    // 状态监视

    // 诊断功能

    // 报警信息

    // 所有参数

    NUM_PANEL_LIST = 0

} PNL_List_e;

#ifdef __cplusplus
}
#endif

#endif // #ifndef __PANEL_LIST_H

/*
****************** Copyright (c) 2010-2024 kelGUI *****END OF FILE**********************************
*/
