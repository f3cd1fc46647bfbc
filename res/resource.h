/* Resource identifiers shared by the resource script and the add-in. */
#ifndef DECLEX_RESOURCE_H_
#define DECLEX_RESOURCE_H_

#define IDD_FUNCTIONS 1001
#define IDC_PROTOTYPES 4001
#define IDC_SAVE_AS 4002
#define IDI_ADDIN 8001

#endif /* DECLEX_RESOURCE_H_ */
