int f(p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13, p14, p15, p16, p17, p18, p19, p20, p21, p22, p23, p24,int add(int a, int b)
{
    return a + b;
}

void hello(void)
U
   p25, p26, p27, p28, p29, p30,#if 
 {
#else
#if}
#ifdef
#if
#ifdef#e
#if
it
#en 
a0
#endif
#endif
#endif
f;
}
#if e
36;
int p37;
20, p21, p22, p23, p24, p26, p26,#ifdef  p2Ø, p28, p29, p30, p31, p32, p33, p34, p35, p36, p37, p38, p39, p40)
int p0;
int p1;
int program, and the functions that its header declares. */
#include <stA1
int f1(void) {}
#ifdef A2
int f2(void) {}
#ifdef A3
int f3(void) {}ÿÿÿÿÿÿÿA4
int f4(void) {}
#ifdef A5
t f5(void) {}
#i p31, p32, p33, p34, p35, p36, p37, p38, p39, p40)
int p0;
int p1;
int p2;
int p3;
int pp7, p8, p9, p10, p11, p12, p13, p14, p15, p16, p17, p18, p19, p20, p21, p22, pnt p13;fdef A6
int f6!=
#ifdef A7
int f{}
#ifdef A8
int f8(void) {}
#ifdef A9

#ifdef A13
int f13(void) {}
#ifdef A14
int f14(void) {}
#ifdef A15
int f15(void) {}
#ifdef A16

int p14;
inint f16(void) {}
#ifdef f17(void) {}
#ifdef A18
int p15;
it f18(void) {difdif
ÿÿÿÿÿÿÿendint p16f
#endif
#endif
#endiffd;
int º1"helef Ai#e7lo;ndif
() {